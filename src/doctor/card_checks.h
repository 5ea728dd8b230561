#pragma once
// The doctor's look at the storage card folder: there and writable, on which file system, and
// what the settings file and a temporary file an interrupted save left hold.

#include <string>

#include "doctor/doctor_check.h"

DoctorChecks CheckStorageCard(const std::string& folder);
