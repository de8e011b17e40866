// Package spritz: cipher states held in Tcl values of the private type
// "rc4c", and the two commands that make and use them.
#include "runtime.h"
#include "spritz_cipher.h"

#include <cstring>
#include <span>

namespace {

void FreeCipherStateRep(Tcl_Obj *objPtr);
void DupCipherStateRep(Tcl_Obj *srcPtr, Tcl_Obj *dupPtr);
void UpdateCipherStateString(Tcl_Obj *objPtr);
int SetCipherStateFromAny(Tcl_Interp *interp, Tcl_Obj *objPtr);

// Never registered with Tcl: a state can only come from spritz::spritz_init,
// never from a text.
const Tcl_ObjType CipherStateType = {
    "rc4c", FreeCipherStateRep, DupCipherStateRep, UpdateCipherStateString, SetCipherStateFromAny,
};

CipherState *StateOf(Tcl_Obj *objPtr) {
    return static_cast<CipherState *>(objPtr->internalRep.twoPtrValue.ptr1);
}

void SetStateRep(Tcl_Obj *objPtr, CipherState *state) {
    objPtr->internalRep.twoPtrValue.ptr1 = state;
    objPtr->internalRep.twoPtrValue.ptr2 = nullptr;
    objPtr->typePtr = &CipherStateType;
}

void FreeCipherStateRep(Tcl_Obj *objPtr) {
    delete StateOf(objPtr);
    objPtr->internalRep.twoPtrValue.ptr1 = nullptr;
}

void DupCipherStateRep(Tcl_Obj *srcPtr, Tcl_Obj *dupPtr) {
    SetStateRep(dupPtr, new CipherState(*StateOf(srcPtr)));
}

void UpdateCipherStateString(Tcl_Obj *objPtr) {
    // Let Tcl spell the bytes as a byte array would, so the text converts
    // back to the same 258 bytes.
    Tcl_Obj *bytes = Tcl_NewByteArrayObj(reinterpret_cast<const unsigned char *>(StateOf(objPtr)),
                                         static_cast<int>(sizeof(CipherState)));
    Tcl_IncrRefCount(bytes);
    int length = 0;
    const char *text = Tcl_GetStringFromObj(bytes, &length);
    objPtr->bytes = Tcl_Alloc(static_cast<unsigned>(length) + 1);
    std::memcpy(objPtr->bytes, text, static_cast<std::size_t>(length) + 1);
    objPtr->length = length;
    Tcl_DecrRefCount(bytes);
}

int SetCipherStateFromAny(Tcl_Interp *, Tcl_Obj *) {
    return TCL_ERROR;
}

std::span<const std::uint8_t> BytesOf(Tcl_Obj *objPtr) {
    int length = 0;
    const unsigned char *bytes = Tcl_GetByteArrayFromObj(objPtr, &length);
    return {bytes, static_cast<std::size_t>(length)};
}

int SpritzInitCommand(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
    if (objc != 2) {
        Tcl_WrongNumArgs(interp, 1, objv, "keystring");
        return TCL_ERROR;
    }
    auto state = new CipherState;
    if (!SpritzKeySchedule(*state, BytesOf(objv[1]))) {
        delete state;
        Tcl_SetObjResult(interp, Tcl_NewStringObj("spritz key must not be empty", -1));
        return TCL_ERROR;
    }
    Tcl_Obj *result = Tcl_NewObj();
    Tcl_InvalidateStringRep(result);
    SetStateRep(result, state);
    Tcl_SetObjResult(interp, result);
    return TCL_OK;
}

int SpritzCryptCommand(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
    if (objc != 3) {
        Tcl_WrongNumArgs(interp, 1, objv, "key data");
        return TCL_ERROR;
    }
    // The data first: were key and data one value, taking its bytes would
    // free the state, so the state must be looked up afterwards.
    std::span<const std::uint8_t> data = BytesOf(objv[2]);
    if (Tcl_ConvertToType(interp, objv[1], &CipherStateType) != TCL_OK) {
        return TCL_ERROR;
    }
    Tcl_Obj *result = Tcl_NewByteArrayObj(nullptr, static_cast<int>(data.size()));
    SpritzCrypt(*StateOf(objv[1]), data, Tcl_GetByteArrayFromObj(result, nullptr));
    Tcl_SetObjResult(interp, result);
    return TCL_OK;
}

} // namespace

int SpritzPackageInit(Tcl_Interp *interp) {
    if (Tcl_InitStubs(interp, "8.6", 0) == nullptr) {
        return TCL_ERROR;
    }
    if (Tcl_CreateNamespace(interp, "spritz", nullptr, nullptr) == nullptr) {
        return TCL_ERROR;
    }
    Tcl_CreateObjCommand(interp, "spritz::spritz_init", SpritzInitCommand, nullptr, nullptr);
    Tcl_CreateObjCommand(interp, "spritz::spritz_crypt", SpritzCryptCommand, nullptr, nullptr);
    Tcl_PkgProvide(interp, "spritz", "1.0");
    return TCL_OK;
}
