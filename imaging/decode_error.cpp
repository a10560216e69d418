/*
 * Keeps the latest decode failure reason per thread: SetLastDecodeError replaces it,
 * LastDecodeError reads it.
 */
#include <string>
#include <utility>

#include "imaging/decoders.h"

namespace imaging {

namespace {
thread_local std::string lastDecodeError;
}  // namespace

// The reference is valid only until this thread's next SetLastDecodeError call.
const std::string& LastDecodeError() { return lastDecodeError; }

void SetLastDecodeError(std::string reason) { lastDecodeError = std::move(reason); }

}  // namespace imaging
