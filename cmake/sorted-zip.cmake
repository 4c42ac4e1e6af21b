# CPack post-build step of the Windows zip: writes the zip again with Info-ZIP,
# its members in sorted order, stamped with SOURCE_DATE_EPOCH (when set) in
# UTC, without owners or other extra fields. CPack adds the files in the
# order the file system lists them and records their owners, both of which
# differ between machines; written this way, two builds give the same bytes.
set(stage ${CPACK_TEMPORARY_DIRECTORY})
get_filename_component(stage_parent ${stage} DIRECTORY)
file(GLOB_RECURSE members LIST_DIRECTORIES false RELATIVE ${stage_parent} ${stage}/*)
list(SORT members)
if(NOT "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  execute_process(COMMAND touch --no-dereference --date=@$ENV{SOURCE_DATE_EPOCH} ${members}
                  WORKING_DIRECTORY ${stage_parent} COMMAND_ERROR_IS_FATAL ANY)
endif()
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  file(REMOVE ${package})
  execute_process(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC zip -X -D -9 -q ${package} ${members}
                  WORKING_DIRECTORY ${stage_parent} COMMAND_ERROR_IS_FATAL ANY)
endforeach()
