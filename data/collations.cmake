# Collation definition files co-<name>.xmx: gencoll turns our sources
# (collations/*.coll, with UnicodeData.txt) and the encoding list of every
# generated character set into genxmx sources; genxmx writes the files.
# Each collation is listed in [Collations] of the default and fixture TAV.INI.

# tav_collation(name args...): co-<name>.xmx from gencoll run with args.
function(tav_collation name)
  cmake_parse_arguments(coll "" "" "ARGS;DEPENDS" ${ARGN})
  set(txt ${data_src_dir}/co-${name}.txt)
  set(xmx ${TAV_DATA_DIR}/co-${name}.xmx)
  add_custom_command(
    OUTPUT ${txt}
    COMMAND gencoll --unicode-data ${TAV_UNICODE_DATA} --out ${txt} --name ${name} ${coll_ARGS}
    DEPENDS gencoll ${TAV_UNICODE_DATA} ${coll_DEPENDS}
    COMMENT "Generating the collation ${name}")
  add_custom_command(
    OUTPUT ${xmx}
    COMMAND genxmx --charset ascii --code TAVCOLL --description "TAV collation ${name}" ${xmx} ${txt}
    DEPENDS genxmx ${txt}
    COMMENT "Generating co-${name}.xmx")
  set(data_outputs ${data_outputs} ${xmx} PARENT_SCOPE)
  set(TAV_INI_COLLATION_LINES "${TAV_INI_COLLATION_LINES}${name}=co-${name}.xmx\n" PARENT_SCOPE)
endfunction()

file(GLOB coll_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/collations/*.coll)
foreach(src ${coll_sources})
  get_filename_component(coll_name ${src} NAME_WE)
  tav_collation(${coll_name} ARGS ${src} DEPENDS ${src})
endforeach()

# FOX_MACHINE_<set> and FOX_NOCASE_<set> of every set of TAV_CHARSETS, made
# from the set's encoding list ${data_src_dir}/cs-<set>.enc that the
# character-set generator writes (charsets.cmake).
if(TARGET gencharset AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/charsets.cmake)
  set(coll_pairs ${TAV_CHARSETS})
  while(coll_pairs)
    list(POP_FRONT coll_pairs coll_set coll_iconv)
    set(enc ${data_src_dir}/cs-${coll_set}.enc)
    tav_collation(FOX_MACHINE_${coll_set} ARGS --machine ${enc} --description "machine order of ${coll_set}"
                  DEPENDS ${enc})
    tav_collation(FOX_NOCASE_${coll_set} ARGS --nocase ${enc}
                  --description "order of ${coll_set} without regard to case" DEPENDS ${enc})
  endwhile()
else()
  message(STATUS "Machine-order collations skipped: the character-set generator is not in the tree yet")
endif()

# The Paradox driver's sort orders (collations/pdx/): PDX_<order>_<set> for
# every set of TAV_CHARSETS and for the built-in "ascii". ASCII is the set's
# machine order; the four others come from one source each, the same
# weights under every set's name.
if(TARGET gencharset AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/charsets.cmake)
  set(pdx_ascii_enc ${data_src_dir}/cs-ascii.enc)
  if(NOT EXISTS ${pdx_ascii_enc})
    set(pdx_lines "")
    foreach(code RANGE 0 127)
      math(EXPR hex "${code}" OUTPUT_FORMAT HEXADECIMAL)
      string(SUBSTRING "${hex}" 2 -1 digits)
      string(LENGTH "${digits}" width)
      while(width LESS 4)
        set(digits "0${digits}")
        string(LENGTH "${digits}" width)
      endwhile()
      string(TOUPPER "${digits}" digits)
      string(APPEND pdx_lines "${digits} ${digits}\n")
    endforeach()
    file(WRITE ${pdx_ascii_enc} "${pdx_lines}")
  endif()
  set(pdx_sets ascii)
  set(coll_pairs ${TAV_CHARSETS})
  while(coll_pairs)
    list(POP_FRONT coll_pairs coll_set coll_iconv)
    list(APPEND pdx_sets ${coll_set})
  endwhile()
  set(pdx_src ${CMAKE_CURRENT_SOURCE_DIR}/collations/pdx)
  foreach(coll_set ${pdx_sets})
    set(enc ${data_src_dir}/cs-${coll_set}.enc)
    tav_collation(PDX_ASCII_${coll_set} ARGS --machine ${enc} --description "Paradox ASCII order of ${coll_set}"
                  DEPENDS ${enc})
    foreach(order INTEL NORDAN NORDAN4 SWEDFIN)
      string(TOLOWER ${order} order_file)
      tav_collation(PDX_${order}_${coll_set} ARGS ${pdx_src}/${order_file}.coll DEPENDS ${pdx_src}/${order_file}.coll)
    endforeach()
  endforeach()
endif()
