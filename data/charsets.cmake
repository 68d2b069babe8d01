# Character sets: for each pair of TAV_CHARSETS (our name, glibc's iconv
# name) gencharset decodes the set with iconv into the genxmx source of its
# definition file and the list of the units it encodes (cs-<name>.enc, read
# by the collation generator); genxmx writes ${TAV_DATA_DIR}/cs-<name>.xmx.
# Also the code-page table of tavloc.xmx, whose texts are "ascii".
set(tav_unicode_data_file ${TAV_UNICODE_DATA})

list(LENGTH TAV_CHARSETS tav_charset_items)
math(EXPR tav_charset_last "${tav_charset_items} - 1")
foreach(i RANGE 0 ${tav_charset_last} 2)
  math(EXPR j "${i} + 1")
  list(GET TAV_CHARSETS ${i} cs_name)
  list(GET TAV_CHARSETS ${j} cs_iconv)
  # The short code of the header: "CS" and the digits of the name.
  string(REGEX REPLACE "[^0-9]" "" cs_digits "${cs_name}")
  string(SUBSTRING "CS${cs_digits}" 0 8 cs_code)
  set(cs_source ${data_src_dir}/cs-${cs_name}.txt)
  set(cs_units ${data_src_dir}/cs-${cs_name}.enc)
  set(cs_file ${TAV_DATA_DIR}/cs-${cs_name}.xmx)
  add_custom_command(
    OUTPUT ${cs_source} ${cs_units}
    COMMAND gencharset ${cs_name} ${cs_iconv} ${tav_unicode_data_file} ${cs_source} ${cs_units}
    DEPENDS gencharset ${tav_unicode_data_file}
    COMMENT "Decoding character set ${cs_name} (iconv ${cs_iconv})")
  # Four records per slot: the byte records 1-4 fill the first slot, so every
  # later slot holds 16-bit arrays only.
  add_custom_command(
    OUTPUT ${cs_file}
    COMMAND genxmx --charset ${cs_name} --code ${cs_code} --description "TAV character set ${cs_name}"
            --records-per-slot 4 ${cs_file} ${cs_source}
    DEPENDS genxmx ${cs_source}
    COMMENT "Generating cs-${cs_name}.xmx")
  list(APPEND data_outputs ${cs_file})
  string(APPEND TAV_INI_CHARSET_LINES "${cs_name}=cs-${cs_name}.xmx\n")
endforeach()

# The code-page table of tavloc.xmx: its texts are in the built-in "ascii".
add_custom_command(
  OUTPUT ${data_src_dir}/tavloc-codepage.txt
  COMMAND gencharset --codepage ASCII ${tav_unicode_data_file} ${data_src_dir}/tavloc-codepage.txt
  DEPENDS gencharset ${tav_unicode_data_file}
  COMMENT "Generating the code-page table of tavloc.xmx")
list(APPEND tavloc_sources ${data_src_dir}/tavloc-codepage.txt)
