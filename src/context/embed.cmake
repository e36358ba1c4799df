# Writes OUTPUT, a C++ source whose function quorvel::context::data::SYMBOL()
# returns the bytes of INPUT (Brotli-compressed at quality 11 first when
# BROTLI names the compressor) as constant data.
if(BROTLI)
  execute_process(COMMAND ${BROTLI} --quality=11 --force --output=${OUTPUT}.br ${INPUT}
    RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "brotli failed on ${INPUT}")
  endif()
  file(READ ${OUTPUT}.br hex HEX)
  file(REMOVE ${OUTPUT}.br)
else()
  file(READ ${INPUT} hex HEX)
endif()
string(REGEX REPLACE "(................................)" "\\1\n" hex "${hex}")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," hex "${hex}")
get_filename_component(name ${INPUT} NAME)
file(WRITE ${OUTPUT}.tmp "// Generated from ${name} by embed.cmake; do not edit.
#include <cstdint>
#include <span>

namespace quorvel::context::data {
namespace {
constexpr std::uint8_t bytes[] = {
${hex}
};
}  // namespace

std::span<const std::uint8_t> ${SYMBOL}() { return bytes; }

}  // namespace quorvel::context::data
")
# Only touch the output when it changed, so that unchanged data is not rebuilt.
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
