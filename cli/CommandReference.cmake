# Writes the completion scripts and the manual page that STOWLET prints into
# the folder OUTPUT; the page also compressed, as Debian installs it.
foreach(document "completion;bash;stowlet.bash" "completion;zsh;_stowlet" "manpage;stowlet.1")
  list(POP_BACK document file)
  execute_process(COMMAND ${STOWLET} ${document}
    OUTPUT_FILE ${OUTPUT}/${file}.new
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "stowlet ${document} failed: ${status}")
  endif()
  file(RENAME ${OUTPUT}/${file}.new ${OUTPUT}/${file})
endforeach()
# -n keeps the name and time out of the archive, so that builds are reproducible.
execute_process(COMMAND gzip -9nf ${OUTPUT}/stowlet.1 -c
  OUTPUT_FILE ${OUTPUT}/stowlet.1.gz
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "gzip failed: ${status}")
endif()
