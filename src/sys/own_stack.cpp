// The own stack on ucontext: swapcontext in, setcontext out for good. Under
// AddressSanitizer each switch is announced, and leaving drops the
// activation's fake stack, since nothing on it is ever returned to.
#include "sys/own_stack.h"

#include <ucontext.h>

#include <cstddef>
#include <exception>
#include <memory>

// GCC says AddressSanitizer is on with a macro, clang (before 17) only
// through __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define DOCVIEW_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DOCVIEW_ASAN 1
#endif
#endif
#ifdef DOCVIEW_ASAN
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#endif

namespace docview {

namespace {

// Generous: the viewer keeps its state in the image, but its calls use
// host strings and the sanitizers' frames are large. Pages never touched
// cost nothing.
constexpr size_t kStackSize = size_t(8) << 20;

struct OwnStack {
  std::unique_ptr<char[]> memory;
  ucontext_t entry{};
  ucontext_t body{};
  void (*run)() = nullptr;
  bool active = false;
  std::exception_ptr escaped;
#ifdef DOCVIEW_ASAN
  void* entryFakeStack = nullptr;
  const void* entryBottom = nullptr;
  size_t entrySize = 0;
#endif
};

OwnStack own;

[[noreturn]] void JumpToEntry() {
  own.active = false;
#ifdef DOCVIEW_ASAN
  // Null: this activation's fake stack is destroyed, it is never resumed.
  __sanitizer_start_switch_fiber(nullptr, own.entryBottom, own.entrySize);
#endif
  setcontext(&own.entry);
  std::terminate();  // setcontext does not fail on a context getcontext made
}

void Body() {
#ifdef DOCVIEW_ASAN
  __sanitizer_finish_switch_fiber(nullptr, &own.entryBottom, &own.entrySize);
#endif
  try {
    own.run();
  } catch (...) {
    own.escaped = std::current_exception();
  }
  JumpToEntry();
}

}  // namespace

void RunOnOwnStack(void (*body)()) {
  if (own.active) {
    body();
    return;
  }
  if (!own.memory) own.memory = std::make_unique<char[]>(kStackSize);
  own.run = body;
  own.escaped = nullptr;
  getcontext(&own.body);
  own.body.uc_stack.ss_sp = own.memory.get();
  own.body.uc_stack.ss_size = kStackSize;
  own.body.uc_link = nullptr;
  makecontext(&own.body, Body, 0);
  own.active = true;
#ifdef DOCVIEW_ASAN
  // What an abandoned activation left poisoned is not this one's.
  ASAN_UNPOISON_MEMORY_REGION(own.memory.get(), kStackSize);
  __sanitizer_start_switch_fiber(&own.entryFakeStack, own.memory.get(), kStackSize);
#endif
  swapcontext(&own.entry, &own.body);
#ifdef DOCVIEW_ASAN
  __sanitizer_finish_switch_fiber(own.entryFakeStack, nullptr, nullptr);
#endif
  if (own.escaped) {
    std::exception_ptr e = own.escaped;
    own.escaped = nullptr;
    std::rethrow_exception(e);
  }
}

void LeaveOwnStack() {
  if (own.active) JumpToEntry();
}

bool OnOwnStack() { return own.active; }

const void* OwnStackBase() { return own.memory.get(); }
const void* OwnStackTop() { return own.memory ? own.memory.get() + kStackSize : nullptr; }

}  // namespace docview
