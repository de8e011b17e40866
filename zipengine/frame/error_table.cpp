#include "frame/error_table.h"

// Rows 1 and 17 are unused.
const error_record error_table[error_code_count] = {
    {"OK", "Normal successful completion", 0x01},
    {"", "", 0x07},
    {"EOF", "Unexpected end of zip file", 0x04},
    {"FORM", "Zip file structure invalid", 0x02},
    {"MEM", "Out of memory", 0x04},
    {"LOGIC", "Internal logic error", 0x04},
    {"BIG", "Entry too big to split, read, or write", 0x02},
    {"NOTE", "Invalid comment format", 0x02},
    {"TEST", "Zip file invalid, could not spawn unzip, or wrong unzip", 0x04},
    {"ABORT", "Interrupted", 0x02},
    {"TEMP", "Temporary file failure", 0x14},
    {"READ", "Input file read failure", 0x14},
    {"NONE", "Nothing to do!", 0x00},
    {"NAME", "Missing or empty zip file", 0x02},
    {"WRITE", "Output file write failure", 0x14},
    {"CREAT", "Could not create output file", 0x14},
    {"PARMS", "Invalid command arguments", 0x02},
    {"", "", 0x07},
    {"OPEN", "File not found or no read permission", 0x12},
    {"COMPERR", "Not supported", 0x04},
    {"ZIP64", "Attempt to read unsupported Zip64 archive", 0x04},
};
