#pragma once
// A SIGSEGV handler installed over the one in place, as a crash reporter or a library would
// install one, for as long as it lives. It counts the faults it gets and makes the faulting
// page writable, so that a test that should never have sent it a fault can go on and say so.

#include <signal.h>

class ForeignSegvHandler {
 public:
  ForeignSegvHandler();
  ~ForeignSegvHandler();  // puts back the handler it replaced
  ForeignSegvHandler(const ForeignSegvHandler&) = delete;
  ForeignSegvHandler& operator=(const ForeignSegvHandler&) = delete;

  int faults() const;

 private:
  struct sigaction replaced_ {};
};
