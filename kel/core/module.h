// KEL core: the module's outermost layer inside the host: start-up and
// unload, the registration of classes, commands, the service and the
// programming-interface functions, the common entry of the six commands
// and the invocation of one function. Everything runs on the host's
// thread; the busy flag of the state object (CKelRxSys) keeps commands,
// calls and drawing events from entering each other. No exception or TAV
// condition leaves these functions: each answers its failure form.
#pragma once

#include <cstdint>

class CKelCSys;
class CKelRxSys;
class QdRxClass;

// The body of the module's entry point: answers 0 for every message.
int32_t KelModuleEntry(int32_t message, void* argument);
// The body of the table hand-over: keeps the host's table and starts the
// library's run-time.
void KelModuleSetHost(const void* table);

// Finds the state object under "Kel_Class" (only an object derived from
// "CKelRxObj" is taken) and its system object. 1 when both exist; else 0,
// with "\nCan't find KEL in the Rx dictionary" printed while the module is
// ready. Outputs may be null.
int KelFindSystem(CKelRxSys** rxsys, CKelCSys** sys);
// 1 after a successful start-up until unload.
int KelModuleReady();

int KelInitModule();
void KelUnloadModule();
int KelRegisterCommands(CKelCSys* sys);
int KelDefineFunctions();
void KelUndefineFunctions();
// Runs command `index` (0 KELADMIN ... 5 KELEXPORT) unless the module is
// busy; records shown afterwards.
void KelCommandEntry(int index, const char* globalName);
void KelInvokeFunction(CKelRxSys* rxsys, CKelCSys* sys);
// The records of `sys`: through the running command's error display, or
// each record's text on the command line.
void KelShowErrors(CKelCSys* sys);

// The run-time class records, made once at start-up (null before).
QdRxClass* KelRxObjClass();
QdRxClass* KelRxSysClass();
