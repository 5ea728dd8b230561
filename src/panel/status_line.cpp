/*
 * Formats the local time and draws it with a font made for each call and deleted afterwards.
 * DrawStatusText stores the time and text in app.status_line, and the minute left there by the
 * previous draw decides the date line's colour. The big clock takes its sizes, colour and
 * positions from one of two constant looks, chosen by display mode, so a layout change belongs in
 * those tables.
 */
#include "panel/status_line.h"

#include <cwchar>

#include "app/app.h"

namespace {

constexpr int kDateLineForm = 1;

// SYSTEMTIME counts weekdays from 0 for Sunday, so wDayOfWeek indexes this directly.
constexpr const wchar_t* kWeekdayNames[] = {L"Sun", L"Mon", L"Tue", L"Wed", L"Thu", L"Fri", L"Sat"};
// SYSTEMTIME months run from 1 to 12; the entry at 0 keeps January at index 1.
constexpr const wchar_t* kMonthNames[] = {L"---", L"Jan", L"Feb", L"Mar", L"Apr", L"May", L"Jun",
                                          L"Jul", L"Aug", L"Sep", L"Oct", L"Nov", L"Dec"};
// Shown for a month or weekday the clock should never report.
constexpr const wchar_t* kUnknownName = L"---";

constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kNewMinuteColour = RGB(255, 255, 255);
constexpr COLORREF kSameMinuteColour = RGB(128, 128, 128);
constexpr COLORREF kPanelClockColour = RGB(176, 48, 48);
constexpr COLORREF kStripClockColour = RGB(255, 32, 0);

// Centred horizontally; without DT_SINGLELINE the text starts at the rectangle's top.
constexpr UINT kClockFlags = DT_CENTER | DT_VCENTER;

// N comes from the array itself, so the bound follows the table. The index is unsigned and needs
// no check below 0; month 13 gives the unknown name.
template <std::size_t N>
const wchar_t* NameAt(const wchar_t* const (&names)[N], unsigned index) {
  return index < N ? names[index] : kUnknownName;
}

HFONT CreateStatusFont(LONG height, LONG width) {
  LOGFONTW font{};
  // A positive height asks GDI for the height of the whole character cell, not of the character
  // alone.
  font.lfHeight = height;
  font.lfWidth = width;
  font.lfWeight = 200;
  font.lfCharSet = DEFAULT_CHARSET;
  font.lfQuality = ANTIALIASED_QUALITY;
  font.lfPitchAndFamily = VARIABLE_PITCH;
  std::wcscpy(font.lfFaceName, L"Arial");
  return CreateFontIndirectW(&font);
}

// The clock's view of a 24-hour hour: "am" or "pm" and the 12-hour hour (12 for 0 and 12).
struct TwelveHour {
  const wchar_t* half;
  int hour;
};

// Expects 0 to 23. Hours 0 and 12 need their own cases because both show as 12: 0 gives am 12, 11
// gives am 11, 12 gives pm 12 and 13 gives pm 1.
TwelveHour ToTwelveHour(int hour) {
  if (hour == 0) return {L"am", 12};
  if (hour < 12) return {L"am", hour};
  if (hour == 12) return {L"pm", 12};
  return {L"pm", hour - 12};
}

struct ClockLook {
  LONG font_height;
  LONG font_width;
  COLORREF colour;
  RECT text_rect;
  POINT box_source;  // the part of the status box copied first
  POINT box_dest;
  int box_width;
  int box_height;
};

// Full-panel mode: the box's left part, framed. Strip mode: its interior fills the strip.
constexpr ClockLook kPanelClock{.font_height = 70,
                                .font_width = 24,
                                .colour = kPanelClockColour,
                                .text_rect = {250, 173, 550, 279},
                                .box_source = {0, 0},
                                .box_dest = {235, 170},
                                .box_width = 300,
                                .box_height = 106};
constexpr ClockLook kStripClock{.font_height = 60,
                                .font_width = 20,
                                .colour = kStripClockColour,
                                .text_rect = {50, 10, 320, 58},
                                .box_source = {5, 5},
                                .box_dest = {3, 3},
                                .box_width = 317,
                                .box_height = 55};

}  // namespace

void FormatStatusText(const SYSTEMTIME& time, int form, wchar_t* out) {
  const TwelveHour clock = ToTwelveHour(time.wHour);
  if (form == kDateLineForm) {
    // Friday 7 March, 13:05, becomes "Mar.7 Fri pm 1:05" between two blanks on each side. The hour
    // is padded to two places, so the text keeps its length from 9 to 10 o'clock.
    std::swprintf(out, kStatusTextChars, L"  %ls.%d %ls %ls%2d:%02d  ",
                  NameAt(kMonthNames, time.wMonth), time.wDay,
                  NameAt(kWeekdayNames, time.wDayOfWeek), clock.half, clock.hour, time.wMinute);
  } else {
    std::swprintf(out, kStatusTextChars, L"  %ls %2d:%02d  ", clock.half, clock.hour, time.wMinute);
  }
}

void DrawStatusText(App& app, HDC dc, int form) {
  StatusLine& status = app.status_line;
  // Saved before GetLocalTime overwrites it. Both forms do this, so the new-minute colour lasts
  // for a single date line draw, and a clock draw in between uses up the change.
  status.previous_minute = status.now.wMinute;
  GetLocalTime(&status.now);

  HFONT font = nullptr;
  HGDIOBJ previous_font = nullptr;
  if (form == kDateLineForm) {
    SetBkColor(dc, kBlack);
    SetTextColor(
        dc, status.now.wMinute != status.previous_minute ? kNewMinuteColour : kSameMinuteColour);
    font = CreateStatusFont(26, 10);
    if (font != nullptr) previous_font = SelectObject(dc, font);
    FormatStatusText(status.now, form, status.text);
    RECT rect{240, 447, 558, 477};
    DrawTextW(dc, status.text, static_cast<int>(std::wcslen(status.text)), &rect, DT_CENTER);
  } else {
    const ClockLook& look = app.panel.display_mode == kFullPanelMode ? kPanelClock : kStripClock;
    // Copying the box first wipes the old digits; the text is then drawn over it.
    BitBlt(dc, look.box_dest.x, look.box_dest.y, look.box_width, look.box_height,
           app.skin.Member(kStatusBox), look.box_source.x, look.box_source.y, SRCCOPY);
    font = CreateStatusFont(look.font_height, look.font_width);
    if (font != nullptr) previous_font = SelectObject(dc, font);
    FormatStatusText(status.now, form, status.text);
    SetBkColor(dc, kBlack);
    SetTextColor(dc, look.colour);
    RECT rect = look.text_rect;
    DrawTextW(dc, status.text, static_cast<int>(std::wcslen(status.text)), &rect, kClockFlags);
  }

  // Without a font of our own the text went out in the context's font; nothing to undo.
  if (font != nullptr) {
    // A font must not be deleted while it is selected into a context, so the previous one goes
    // back first.
    SelectObject(dc, previous_font);
    DeleteObject(font);
  }
}
