#include "runtime_commands.h"

#include <cstdint>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/socket.h>

namespace {

// Only this many characters of the value text are looked at.
constexpr int max_value_chars = 255;

// The first max_value_chars characters of a UTF-8 text, never cut inside one.
std::string LeadingCharacters(const char *text) {
    // Tcl_UtfAtIndex does not stop at the end of the text: bound it first.
    if (Tcl_NumUtfChars(text, -1) <= max_value_chars)
        return text;
    return std::string(text, Tcl_UtfAtIndex(text, max_value_chars));
}

std::string SetNagle(int fd, const std::string &valueText, bool nagleOn) {
    const int noDelay = nagleOn ? 0 : 1;
    if (setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay) != 0) {
        return "Error turning Nagle algorithm " + valueText;
    }
    return nagleOn ? "ON" : "OFF";
}

std::string QueryNagle(int fd, const char *channelName) {
    int noDelay = 0;
    socklen_t size = sizeof noDelay;
    if (getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, &size) != 0) {
        return "Value size = " + std::to_string(size) + ". Error retrieving Nagle algorithm status of " +
               channelName;
    }
    return noDelay != 0 ? "OFF" : "ON";
}

} // namespace

int NagleCommand(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
    if (objc != 2 && objc != 3) {
        Tcl_WrongNumArgs(interp, 1, objv, "channelID [ON | OFF]");
        return TCL_ERROR;
    }
    const char *channelName = Tcl_GetString(objv[1]);
    Tcl_Channel channel = Tcl_GetChannel(interp, channelName, nullptr);
    if (channel == nullptr) {
        return TCL_ERROR;
    }
    ClientData handle = nullptr;
    if (Tcl_GetChannelHandle(channel, TCL_WRITABLE, &handle) != TCL_OK) {
        // Some channel types leave a message on the channel; it is not ours
        // to report later, so take it off again.
        Tcl_Obj *channelMessage = nullptr;
        Tcl_GetChannelError(channel, &channelMessage);
        if (channelMessage != nullptr) {
            Tcl_DecrRefCount(channelMessage);
        }
        Tcl_SetObjResult(interp, Tcl_ObjPrintf("channel \"%s\" has no operating-system handle for writing",
                                               channelName));
        return TCL_ERROR;
    }
    const int fd = static_cast<int>(reinterpret_cast<std::intptr_t>(handle));

    std::string text;
    if (objc == 3) {
        const std::string valueText = LeadingCharacters(Tcl_GetString(objv[2]));
        int nagleOn = 0;
        if (Tcl_GetBoolean(interp, valueText.c_str(), &nagleOn) != TCL_OK) {
            return TCL_ERROR;
        }
        text = SetNagle(fd, valueText, nagleOn != 0);
    } else {
        text = QueryNagle(fd, channelName);
    }
    Tcl_AppendResult(interp, text.c_str(), nullptr);
    return TCL_OK;
}
