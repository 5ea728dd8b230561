/*
 * Describes a transfer as one buffer in the link's single request and passes it to
 * DeviceIoControl. Because the request and returned_bytes are shared, transfers on one link must
 * not overlap.
 */
#include "link/sector_transfer.h"

BOOL TransferSectors(LinkState& link, DWORD code, DWORD start, DWORD count, std::uint8_t* buffer,
                     DWORD length) {
  SectorRequest& request = link.request;
  request.sr_start = start;
  request.sr_num_sec = count;
  request.sr_num_sg = 1;
  request.sr_status = 0;
  request.sr_callback = nullptr;
  request.sr_sglist[0].sb_buf = buffer;
  request.sr_sglist[0].sb_len = length;
  return DeviceIoControl(link.BoxHandle, code, &request, sizeof(request), nullptr, 0,
                         &link.returned_bytes, nullptr);
}
