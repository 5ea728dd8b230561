#include "panel/device_keys.h"

#include "app/app.h"
#include "app/messages.h"
#include "link/enqueue_command.h"
#include "panel/panel_steps.h"

namespace {

constexpr DWORD kPauseMs = 50;
constexpr std::uint8_t kReplyPrefix = 0x30;

// A reply in the key group (byte 9 = 2) with a sub-code.
CommandPacket KeyGroupReply(std::uint8_t sub_code) {
  CommandPacket reply = CommandPacket::WithPrefix(kReplyPrefix);
  reply.bytes[9] = 0x02;
  reply.bytes[10] = sub_code;
  reply.bytes[11] = 0x30;
  return reply;
}

// The status-group reply that asks for the panel: A0 plus the remembered USB bit.
CommandPacket ShowReply(const App& app) {
  CommandPacket reply = CommandPacket::WithPrefix(kReplyPrefix);
  reply.bytes[9] = 0x03;
  reply.bytes[10] = static_cast<std::uint8_t>(0xA0 | app.panel.remembered_usb_bit.load());
  reply.bytes[11] = 0x30;
  return reply;
}

// VOL replies: byte 5 is 01 for a repeat of the same key, 02 otherwise.
CommandPacket VolumeReply(const App& app, std::uint8_t code, std::uint8_t bits) {
  CommandPacket reply = CommandPacket::WithPrefix(kReplyPrefix);
  reply.bytes[3] = bits;
  reply.bytes[5] = app.panel.previous_key_code == code ? 0x01 : 0x02;
  return reply;
}

bool NavigationInFront(const App& app) {
  return app.panel.navigation_window != nullptr &&
         GetForegroundWindow() == app.panel.navigation_window;
}

void ActOnKey(App& app, std::uint8_t code) {
  PanelState& panel = app.panel;
  switch (code) {
    case 0x51:
      EnqueueCommand(app.queue, VolumeReply(app, code, 0x88));
      break;
    case 0x52:
      EnqueueCommand(app.queue, VolumeReply(app, code, 0x11));
      break;
    case 0x34:
      EnqueueCommand(app.queue, KeyGroupReply(panel.navigation_in_front ? 0x08 : 0x28));
      break;
    case 0x35:
      EnqueueCommand(app.queue, KeyGroupReply(panel.navigation_in_front ? 0xC8 : 0x48));
      break;
    case 0x37:
      EnqueueCommand(app.queue, KeyGroupReply(0xA8));
      break;
    case 0x56: {
      const bool navigation = NavigationInFront(app);
      app.poll.page_polling = 0;
      panel.navigation_in_front = navigation ? 1 : 0;
      EnqueueCommand(app.queue, KeyGroupReply(navigation ? 0xB8 : 0x88));
      if (IsInFront(app)) {
        // Hidden without the blank: the navigation screen takes over at once.
        ShowWindow(app.main_window, SW_HIDE);
        panel.status_packet_counter = 0;
      }
      break;
    }
    case 0x53:
      app.poll.page_polling = 1;
      panel.remembered_aux_bit = 0;
      EnqueueCommand(app.queue, ShowReply(app));
      ShowPanel(app);
      SendMessageW(app.main_window, kFrameReadyMessage, 0, 0);
      break;
    case 0x82:
      if (!IsInFront(app)) {
        app.poll.page_polling = 1;
        panel.remembered_aux_bit = 0;
        EnqueueCommand(app.queue, ShowReply(app));
        ShowPanel(app);
      } else {
        SendMessageW(app.main_window, kBlankMessage, 0, 0);
        app.poll.page_polling = 0;
        ShowWindow(app.main_window, SW_HIDE);
        panel.status_packet_counter = 0;
      }
      break;
    case 0x3A:
      app.poll.page_polling = 0;
      if (IsInFront(app)) BlankAndHide(app);
      break;
    case 0x83:
      if (IsInFront(app)) SwitchDisplayMode(app);
      break;
    case 0x81:
      panel.standby = 1;
      Sleep(kPauseMs);
      SendMessageW(app.main_window, kBlankMessage, 0, 0);
      break;
    default:
      break;  // other codes are accepted without effect
  }
}

}  // namespace

void OnDeviceKey(App& app) {
  const std::uint8_t code = app.poll.KeyCode;
  if (code == 0) return;
  if (app.panel.standby != 0) {
    // The first key in standby only wakes the panel; the key itself is lost.
    WakeFromStandby(app);
    app.poll.KeyCode = 0;
    return;
  }
  app.panel.prefix_value = kReplyPrefix;
  ActOnKey(app, code);
  app.panel.previous_key_code = code;
  app.poll.KeyCode = 0;
}
