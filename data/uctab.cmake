# The wide-character tables (kind 2 of tavloc.xmx): classes, case partners,
# titlecase values and composites from Debian's unicode-data, written by
# tools/genuctab as a genxmx source.
foreach(f PropList.txt DerivedNormalizationProps.txt)
  if(NOT EXISTS ${TAV_UNICODE_DATA_DIR}/${f})
    message(FATAL_ERROR "${TAV_UNICODE_DATA_DIR}/${f} is missing: install Debian's unicode-data package")
  endif()
endforeach()
set(uctab_inputs
  ${TAV_UNICODE_DATA}
  ${TAV_UNICODE_CORE_PROPERTIES}
  ${TAV_UNICODE_DATA_DIR}/PropList.txt
  ${TAV_UNICODE_DATA_DIR}/DerivedNormalizationProps.txt)
add_custom_command(
  OUTPUT ${data_src_dir}/tavloc-uctab.txt
  COMMAND genuctab ${uctab_inputs} ${data_src_dir}/tavloc-uctab.txt
  DEPENDS genuctab ${uctab_inputs}
  COMMENT "Generating the wide-character tables")
list(APPEND tavloc_sources ${data_src_dir}/tavloc-uctab.txt)
list(APPEND tavloc_depends genuctab)
