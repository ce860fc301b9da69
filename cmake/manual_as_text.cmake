# The manual page as a plain text file for Windows, where there is no man:
# formatted by groff without overstriking or colour, every line ending in
# CR LF.
#
#   cmake -DGROFF=groff -DPAGE=trovelin.1 -DTEXT=trovelin.txt -P manual_as_text.cmake
execute_process(
  COMMAND ${GROFF} -man -Tascii -P-c -P-b -P-u ${PAGE}
  OUTPUT_VARIABLE manual
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "groff could not format ${PAGE}")
endif()
string(REPLACE "\n" "\r\n" manual "${manual}")
file(WRITE ${TEXT} "${manual}")
