# Installs the build into a fresh prefix and checks what the desktop needs of it.
# -DBUILD_DIR=<build tree> -DWORK_DIR=<scratch folder>
set(PREFIX ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${rc}):\n${out}")
endif()

foreach(f bin/quorbel share/applications/quorbel.desktop share/quorbel/QVSettingsData/Root.plist)
  if(NOT EXISTS ${PREFIX}/${f})
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()

# The desktop entry: valid, starts the program with the URL or file, claims both kinds.
set(entry ${PREFIX}/share/applications/quorbel.desktop)
file(READ ${entry} text)
foreach(line "Exec=quorbel %u" "MimeType=x-scheme-handler/magnet;application/x-bittorrent;")
  string(FIND "${text}" "${line}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the desktop entry lacks \"${line}\":\n${text}")
  endif()
endforeach()
find_program(VALIDATE desktop-file-validate)
if(VALIDATE)
  execute_process(COMMAND ${VALIDATE} ${entry} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0 OR NOT out STREQUAL "")
    message(FATAL_ERROR "desktop-file-validate: ${out}")
  endif()
else()
  message(WARNING "desktop-file-validate not found (desktop-file-utils): the entry's syntax is not checked")
endif()

# The installed program finds its resources in the prefix: on a first start its settings panel
# stores the settings bundle's defaults as it loads.
file(MAKE_DIRECTORY ${WORK_DIR}/run)
file(CHMOD ${WORK_DIR}/run PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
file(WRITE ${WORK_DIR}/first.txt "wait-for-log Settings view is loaded.\n")
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=QUORBEL_RESOURCES XDG_RUNTIME_DIR=${WORK_DIR}/run
                        DBUS_SESSION_BUS_ADDRESS=unix:path=${WORK_DIR}/no-bus
                        ${PREFIX}/bin/quorbel --config-dir ${WORK_DIR}/config --headless --script ${WORK_DIR}/first.txt
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out TIMEOUT 60)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the installed program failed (${rc}):\n${out}")
endif()
file(READ ${WORK_DIR}/config/defaults.plist settings)
string(FIND "${settings}" "DefaultValue" at)
if(at EQUAL -1)
  message(FATAL_ERROR "the installed program did not find its settings bundle:\n${settings}")
endif()
