# Makes the fixture update key of the test build with Debian's minisign.
# The secret key stays in the build folder; the tests sign their update
# files with it. Writes OUT/fixture.pub, OUT/fixture.key, OUT/fixture_key.hpp.
find_program(MINISIGN minisign)
if(NOT MINISIGN)
  message(FATAL_ERROR "minisign fehlt: Paket minisign aus scripts/deps installieren (scripts/setup)")
endif()
find_program(BASE64 base64 REQUIRED)
file(MAKE_DIRECTORY ${OUT})
execute_process(COMMAND ${MINISIGN} -G -f -W -p ${OUT}/fixture.pub -s ${OUT}/fixture.key
  INPUT_FILE /dev/null OUTPUT_QUIET ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "minisign -G: ${err}")
endif()
execute_process(COMMAND ${BASE64} -w0 ${OUT}/fixture.pub OUTPUT_VARIABLE key RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "base64 of the fixture key failed")
endif()
file(WRITE ${OUT}/fixture_key.hpp
  "#pragma once\n// Generated: the fixture update key of the test build.\n"
  "inline constexpr const char* kFixtureUpdatePublicKey = \"${key}\";\n")
