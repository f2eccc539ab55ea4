# Copies SRC to DST only when DST does not exist yet, so a player's edited
# configuration in the run directory survives every rebuild.
if(NOT EXISTS "${DST}")
  file(COPY_FILE "${SRC}" "${DST}")
endif()
