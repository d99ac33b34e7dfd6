# The sample content's settings: a new family starts in child mode. Written only where a
# folder has no tavri.ini yet, so that settings someone made are never replaced.
#   cmake -DFOLDER=... -P sample-settings.cmake
if(NOT EXISTS "${FOLDER}/tavri.ini")
  file(WRITE "${FOLDER}/tavri.ini" "[Options]\r\nLapsitila=1\r\n")
endif()
