/*
 * Rethrows the exception being handled to get its text; outside a handler, `throw;` terminates.
 */
#include "runtime/task.hpp"

namespace runtime::detail {

std::string describe_current_exception() {
    try {
        throw;
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown exception";
    }
}

}  // namespace runtime::detail
