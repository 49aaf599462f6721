#include "common/main_thread_mark.h"

#include <cstdio>
#include <cstdlib>

namespace fennimar {
namespace {

// Per thread, so asking never races the marking.
thread_local bool t_main = false;

}  // namespace

MainThreadMark::MainThreadMark() : was_main_(t_main) {
    t_main = true;
}

MainThreadMark::~MainThreadMark() {
    t_main = was_main_;
}

bool is_main_thread() {
    return t_main;
}

void main_thread_required(const char* where) {
    if (t_main) return;
    std::fprintf(stderr, "%s: main-thread work called on another thread\n", where);
    std::fflush(stderr);
    std::abort();
}

}  // namespace fennimar
