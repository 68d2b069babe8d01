// Test helper of the KEL command tests: a probe command. As a dialog
// class it records the action code of every tile callback and answers what
// the test's reply function gives (the code itself by default); as a
// command run through CKelUi::RunCommand it runs the test's body and
// answers its code.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "kel/ui/cmd.h"
#include "kel/ui/ui.h"

namespace uitest {

class ProbeCmd : public CKelCmd {
 public:
  explicit ProbeCmd(CKelCSys* sys) : CKelCmd(sys) {}
  int32_t Run(int32_t record, int32_t fileId, int32_t pick) override {
    mRecord = record;
    mFileId = fileId;
    mPick = pick;
    return Body() ? Body()(*this) : kKelActNone;
  }
  int32_t OnAction(QdTilePacket* packet) override {
    auto* action = static_cast<CKelTileAction*>(packet->client);
    const int32_t code = action ? action->mCode : kKelActNone;
    mCodes.push_back(code);
    mValues.push_back(packet->value ? packet->value : "");
    return mReply ? mReply(code) : code;
  }

  // What Run does (one body at a time: the test's).
  static std::function<int32_t(ProbeCmd&)>& Body() {
    static std::function<int32_t(ProbeCmd&)> body;
    return body;
  }
  static CKelCmd* Make(CKelCSys* sys) { return new ProbeCmd(sys); }

  std::function<int32_t(int32_t)> mReply;
  std::vector<int32_t> mCodes;
  std::vector<std::string> mValues;
  int32_t mRecord = 0, mPick = -1;
};

// Runs the probe in the place of command `index` while it lives.
class ProbeCommand {
 public:
  ProbeCommand(int index, std::function<int32_t(ProbeCmd&)> body) : mIndex(index) {
    ProbeCmd::Body() = std::move(body);
    mSaved = KelReplaceCommandClasses(index, {ProbeCmd::Make, ProbeCmd::Make});
  }
  ~ProbeCommand() {
    KelReplaceCommandClasses(mIndex, mSaved);
    ProbeCmd::Body() = nullptr;
  }
  ProbeCommand(const ProbeCommand&) = delete;
  ProbeCommand& operator=(const ProbeCommand&) = delete;

 private:
  int mIndex;
  KelCommandClasses mSaved;
};

}  // namespace uitest
