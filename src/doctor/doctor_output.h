#pragma once
// The doctor's report, for a person (a line per check, the thing to do under a problem) or
// for a program (a JSON array of objects: name, ok, found, todo).

#include <cstdio>

#include "doctor/doctor_check.h"

void PrintForPeople(const DoctorChecks& checks, std::FILE* out);
void PrintJson(const DoctorChecks& checks, std::FILE* out);
