// Win32Dos: the console, the break keys, the environment and the end of the
// process.
#include <windows.h>

#include <cstdlib>

#include "platform/win32/dos.h"
#include "platform/win32/text.h"

namespace trovelin {
namespace {

// The type-ahead discarded before the key wait: what arrives until the
// console has been quiet this long, and at most this many input events.
constexpr DWORD kQuietMilliseconds = 300;
constexpr int kMostKeysDiscarded = 10000;

// Set when Ctrl-C or Ctrl-Break is pressed while the break keys are held
// back; the key wait ends on it. The console calls the handler on a thread
// of its own, so this is the one state the handler and the run share.
HANDLE BreakEvent() {
  static HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  return event;
}

BOOL WINAPI HoldBackBreak(DWORD type) {
  if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT) return FALSE;
  if (BreakEvent() != nullptr) ::SetEvent(BreakEvent());
  return TRUE;  // handled: the process goes on
}

bool IsLoneModifier(WORD key) {
  switch (key) {
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_CAPITAL:
    case VK_NUMLOCK:
    case VK_SCROLL:
    case VK_LWIN:
    case VK_RWIN: return true;
    default: return false;
  }
}

void WriteAll(HANDLE output, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD put = 0;
    const DWORD count = bytes.size() > 0xFFFF ? 0xFFFF : static_cast<DWORD>(bytes.size());
    if (::WriteFile(output, bytes.data(), count, &put, nullptr) == 0 || put == 0) return;
    bytes.remove_prefix(put);
  }
}

}  // namespace

void Win32Dos::ConsoleOutput(std::uint8_t byte) {
  // The byte as it stands: no C runtime in between to put a CR before an
  // LF. A closed standard output loses it.
  HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
  if (output == nullptr || output == INVALID_HANDLE_VALUE) return;
  DWORD put = 0;
  ::WriteFile(output, &byte, 1, &put, nullptr);
}

void Win32Dos::DiagnosticOutput(std::string_view text) {
  // Best effort: a closed standard error loses the text. The console gets
  // the text as UTF-16, so that a file name shows with its own letters.
  HANDLE errors = ::GetStdHandle(STD_ERROR_HANDLE);
  if (errors == nullptr || errors == INVALID_HANDLE_VALUE) return;
  DWORD mode = 0;
  if (::GetConsoleMode(errors, &mode) != 0) {
    if (const std::optional<std::wstring> wide = WideFromUtf8(text)) {
      DWORD put = 0;
      ::WriteConsoleW(errors, wide->data(), static_cast<DWORD>(wide->size()), &put, nullptr);
      return;
    }
  }
  WriteAll(errors, text);
}

std::uint8_t Win32Dos::FlushAndReadKey() {
  HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  DWORD saved_mode = 0;
  if (input == nullptr || input == INVALID_HANDLE_VALUE ||
      ::GetConsoleMode(input, &saved_mode) == 0) {
    return 0;  // no console to wait on
  }
  // Keys come one by one, without echo; Ctrl-C arrives as a key or, where
  // the console turns it into a signal all the same, through the handler.
  ::SetConsoleMode(input, 0);
  ::SetConsoleCtrlHandler(HoldBackBreak, TRUE);
  // A break before the prompt is type-ahead too; one from here on ends the
  // wait, also while the late type-ahead is still being discarded.
  HANDLE broken = BreakEvent();
  if (broken != nullptr) ::ResetEvent(broken);
  ::FlushConsoleInputBuffer(input);
  // Keys that were typed before the prompt but reach the console only now
  // (Wine's console reads its terminal only when asked) go the same way:
  // whatever arrives within a short quiet time is discarded too.
  const HANDLE waits[] = {input, broken};
  const DWORD wait_count = broken != nullptr ? 2 : 1;
  bool broken_in = false;
  for (int discarded = 0; discarded < kMostKeysDiscarded; ++discarded) {
    const DWORD woken = ::WaitForMultipleObjects(wait_count, waits, FALSE, kQuietMilliseconds);
    broken_in = woken == WAIT_OBJECT_0 + 1;
    if (woken != WAIT_OBJECT_0) break;
    INPUT_RECORD record;
    DWORD got = 0;
    if (::ReadConsoleInputW(input, &record, 1, &got) == 0) break;
  }
  std::uint8_t key = 0x03;
  while (!broken_in) {
    const DWORD woken = ::WaitForMultipleObjects(wait_count, waits, FALSE, INFINITE);
    if (woken == WAIT_OBJECT_0 + 1) break;  // Ctrl-C or Ctrl-Break
    if (woken != WAIT_OBJECT_0) {
      key = 0;
      break;
    }
    INPUT_RECORD record;
    DWORD got = 0;
    if (::ReadConsoleInputW(input, &record, 1, &got) == 0) {
      key = 0;
      break;
    }
    if (got == 0 || record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown ||
        IsLoneModifier(record.Event.KeyEvent.wVirtualKeyCode)) {
      continue;
    }
    key = static_cast<std::uint8_t>(record.Event.KeyEvent.uChar.UnicodeChar & 0xFF);
    break;
  }
  ::SetConsoleCtrlHandler(HoldBackBreak, FALSE);
  ::SetConsoleMode(input, saved_mode);
  return key;
}

bool Win32Dos::BreakCheck() { return break_check_; }

void Win32Dos::SetBreakCheck(bool on) {
  // With break checking off, Ctrl-C and Ctrl-Break do not end the run.
  if (on == break_check_) return;
  ::SetConsoleCtrlHandler(HoldBackBreak, on ? FALSE : TRUE);
  break_check_ = on;
}

std::vector<std::string> Win32Dos::HeldSignals() {
  if (break_check_ || BreakEvent() == nullptr) return {};
  if (::WaitForSingleObject(BreakEvent(), 0) != WAIT_OBJECT_0) return {};
  return {"Ctrl-C"};
}

std::vector<std::string> Win32Dos::Environment() {
  std::vector<std::string> entries;
  wchar_t* block = ::GetEnvironmentStringsW();
  if (block == nullptr) return entries;
  for (const wchar_t* entry = block; *entry != L'\0';) {
    const std::wstring_view text(entry);
    // Entries that begin with "=" are the system's own record of each
    // drive's current directory, not variables.
    if (text.front() != L'=') entries.push_back(Utf8FromWide(text));
    entry += text.size() + 1;
  }
  ::FreeEnvironmentStringsW(block);
  return entries;
}

std::uint32_t Win32Dos::GrantedDataBytes() { return 65536; }

void Win32Dos::Terminate(std::uint8_t return_code) { std::exit(return_code); }

}  // namespace trovelin
