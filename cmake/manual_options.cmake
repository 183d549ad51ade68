# Puts the options' paragraphs (OPTIONS, a file the build's tool wrote) into
# the manual page (PAGE, configured) in place of its marker line, as OUTPUT.
#   cmake -DPAGE=... -DOPTIONS=... -DOUTPUT=... -P manual_options.cmake
set(marker ".\\\" options: the build writes each option's paragraph here, from the table of options\n")
file(READ "${PAGE}" page)
file(READ "${OPTIONS}" options)
string(FIND "${page}" "${marker}" at)
if(at EQUAL -1)
    message(FATAL_ERROR "${PAGE} has no line \"${marker}\"")
endif()
string(REPLACE "${marker}" "${options}" page "${page}")
file(WRITE "${OUTPUT}" "${page}")
