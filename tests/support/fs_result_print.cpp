/*
 * Streams only the name of the result, without its number.
 */
#include "tests/support/fs_result_print.h"

namespace dovrel {

void PrintTo(FsResult result, std::ostream* out) { *out << fs_result_name(result); }

}  // namespace dovrel
