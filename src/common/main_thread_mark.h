#pragma once
// Which thread is the main one: the thread of the event loop, where every window operation and
// every posted closure runs. The host marks it at start-up; what must never block it asks (a
// wait for tasks would deadlock against a task that waits for the main thread).

namespace fennimar {

// Marks the calling thread as the main thread while it lives. Made and dropped on that thread;
// marks nest (a test harness inside a test that marked the thread already).
class MainThreadMark {
  public:
    MainThreadMark();
    ~MainThreadMark();
    MainThreadMark(const MainThreadMark&) = delete;
    MainThreadMark& operator=(const MainThreadMark&) = delete;

  private:
    bool was_main_;
};

// True on a thread that a live MainThreadMark marks.
bool is_main_thread();

// Ends the process with one line naming `where` when the caller is not on the main thread.
void main_thread_required(const char* where);

}  // namespace fennimar

// Checked builds (the sanitizer flavours, and any build without NDEBUG) stop at once where
// main-thread work runs on another thread; release builds trust the callers' comments.
#if defined(FENNIMAR_THREAD_CHECKS) || !defined(NDEBUG)
#define FM_MAIN_THREAD_ONLY() ::fennimar::main_thread_required(__func__)
#else
#define FM_MAIN_THREAD_ONLY() ((void)0)
#endif
