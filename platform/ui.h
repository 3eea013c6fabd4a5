#pragma once
// What the user sees: message boxes and the progress display. Both can be
// replaced by recording fakes in tests (platform::ScopedOverride).
//
// Message texts are UTF-8; the progress display takes UTF-16 texts, as the
// system holds them.

#include <cstdint>
#include <memory>

#include "platform/service.h"

namespace platform {

enum class MessageButtons { kOk, kYesNo };
enum class MessageAnswer { kOk, kYes, kNo };

// The animation ids the progress display understands: the shell's animation
// resources of the work shown. Any other id shows none.
inline constexpr int kNoAnimation = 0;
inline constexpr int kUninstallAnimation = 164;
inline constexpr int kUpdateAnimation = 170;

class ProgressDialog {
 public:
  virtual ~ProgressDialog() = default;
  // `library` is the module that holds the animation (may be null); `id` is
  // one of the animation ids above.
  virtual void SetAnimation(void* library, int id) = 0;
  virtual void SetTitle(const char16_t* title) = 0;
  virtual void SetLine(int line, const char16_t* text) = 0;
  virtual void Start(bool automatic_time) = 0;
  virtual void SetProgress(uint64_t done, uint64_t total) = 0;
  virtual bool HasUserCancelled() = 0;
  // How the work ended, told before Stop so that the display can end with
  // it: 0 done, otherwise the work's result (after a cancel: cancelled).
  // A display may show nothing of it.
  virtual void SetOutcome(int /*result*/) {}
  virtual void Stop() = 0;
};

class UserInterface {
 public:
  virtual ~UserInterface() = default;
  virtual MessageAnswer ShowMessage(const char* text, const char* caption, MessageButtons buttons) = 0;
  // Null when the display cannot be created; the caller goes on without it.
  virtual std::unique_ptr<ProgressDialog> CreateProgressDialog() = 0;
};

template <>
UserInterface& Service<UserInterface>::Default();

inline UserInterface& CurrentUserInterface() { return Service<UserInterface>::Get(); }

}  // namespace platform
