// Fuzz helper of the FoxPro targets: a TAV.INI of the process's own in a
// temporary directory (the test fixture's file, the code-page numbers, an
// environment FUZZ whose catalog FOX and schema S lie in that directory),
// TAV pointing at it and the library started again from it.
#pragma once

#include <stdlib.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "drivers/fox/module.h"
#include "fuzz/scratch.h"
#include "tav/foundation/libstart.h"

namespace foxfuzz {

// The directory of TAV.INI; the catalog is its "data", the schema "data/s".
inline const std::string& Directory() { return fuzzscratch::Directory("fox"); }
inline std::string SchemaDirectory() { return Directory() + "/data/s"; }

inline std::string IniText() {
  std::ifstream in(std::string(TAV_FIXTURE_DIR) + "/TAV.INI", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str() + "\n[FUZZ]\nDriver=FoxDriver\nFOX=" + Directory() +
         "/data\nFOX.S=s\nCATALOG=FOX\nSCHEMA=S\nNAMES=cp1252\n\n"
         "[FOXPRO CODEPAGE NUMBERS]\ncp437=1\ncp850=2\ncp1252=3\ncp852=100\ncp866=101\ncp1250=200\ncp1251=201\n";
}

// Writes TAV.INI again (a native statement may have changed it).
inline void WriteIni() {
  std::ofstream(Directory() + "/TAV.INI", std::ios::binary | std::ios::trunc) << IniText();
}

// Once per process: TAV.INI, the schema directory, the library restarted,
// the driver's message file and code pages.
inline void Setup() {
  std::string command = "mkdir -p '" + SchemaDirectory() + "'";
  if (std::system(command.c_str()) != 0) abort();
  WriteIni();
  setenv("TAV", Directory().c_str(), 1);
  TavLibShutdown();
  if (!TavLibStart()) abort();
  TavFoxDriverStartup();
  TavFoxLoadCodePages();
}

}  // namespace foxfuzz
