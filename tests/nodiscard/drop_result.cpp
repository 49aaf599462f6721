// Built by tests/nodiscard, one case at a time: every case but KEPT drops a Result, which the
// build must refuse.

#include <functional>

#include "common/result.h"

namespace fennimar {
namespace {

Result<int> parse(int v) {
    if (v < 0) return fail(std::string("negative"));
    return v;
}

Result<void> store(int) {
    return {};
}

struct Repo {
    Result<int> count() const { return 1; }
};

}  // namespace

int drop_result_case() {
    std::function<Result<void>()> callback = [] { return store(1); };
#if defined(KEPT)
    auto a = parse(1);
    if (!a) return -1;
    if (!store(2)) return -1;
    ignore(Repo{}.count());
    return *a + FM_MUST(parse(2)) + [] { return parse(3); }().value_or(0) + (callback() ? 1 : 0);
#elif defined(DROP_FUNCTION)
    parse(1);
#elif defined(DROP_VOID)
    store(2);
#elif defined(DROP_MEMBER)
    Repo{}.count();
#elif defined(DROP_LAMBDA)
    [] { return parse(3); }();
#elif defined(DROP_CALLBACK)
    callback();
#else
#error "no case chosen"
#endif
    return 0;
}

}  // namespace fennimar
