/*
 * Lifts the soft RLIMIT_NOFILE to the hard limit, which needs no privilege; equal limits already
 * count as success, and a failed system call returns its error text.
 */
#include "core/descriptor_limit.hpp"

#include <sys/resource.h>

#include <cerrno>

#include "core/dev_log.hpp"

namespace orvane {

Status raise_descriptor_limit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return make_error(system_error_text(errno));
    if (limit.rlim_cur == limit.rlim_max)
        return ok_status();
    limit.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
        return make_error(system_error_text(errno));
    return ok_status();
}

}  // namespace orvane
