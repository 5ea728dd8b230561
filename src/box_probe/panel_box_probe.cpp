// panel-box-probe DEVICE: udev runs it for each USB disk that appears or changes, to tell
// whether the disk is an interface box. It prints PANEL_BOX_VERSION=1 or =2 when the
// signature sector holds the box's signature, and nothing otherwise; it always exits with 0,
// so a plain disk costs udev nothing but one read.
//
// It reads the signature sector only, read-only and past the page cache, and opens nothing
// but DEVICE (see signature_read.h). A disk that does not answer within a second is no box,
// and the probe prints PANEL_BOX_UNANSWERED=1, so the rule can keep what a change event found
// busy as it was.

#include <chrono>
#include <cstdio>

#include "box_probe/signature_read.h"
#include "link/box_signature.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: panel-box-probe DEVICE\n");
    return 0;
  }
  const SignatureRead read = ReadSignatureWithin(argv[1], std::chrono::seconds(1));
  if (read.outcome == SignatureRead::Outcome::kRead && SignatureMatches(read.sector.data())) {
    std::printf("PANEL_BOX_VERSION=%c\n", read.sector[kSignatureVersionByte]);
  }
  if (read.outcome == SignatureRead::Outcome::kLate) std::printf("PANEL_BOX_UNANSWERED=1\n");
  return 0;
}
