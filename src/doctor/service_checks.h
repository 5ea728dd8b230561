#pragma once
// The doctor's look at the panel's services: the system unit and the user unit, whether each
// is installed, enabled and running, and their last journal lines.

#include "doctor/doctor_check.h"
#include "doctor/unit_facts.h"

// `system` and `user` are what the two managers said of panel.service.
DoctorChecks CheckServices(const UnitFacts& system, const UnitFacts& user);
