// The data of an encrypted entry, written through the archive writer: the
// 12-byte encryption header, then the entry's bytes, all under the
// traditional ZIP encryption with the run's password.
#pragma once
#include <cstddef>
#include <cstdint>

// Writes an encryption header for the password and leaves the keys ready
// for the entry's data. check_value: the entry's CRC field, preset to its
// DOS date-time shifted left by 16 bits (the header's last two bytes are
// bits 16-31 of it). 0, or 10 on a short write.
int write_crypt_header(const char *password, uint64_t check_value);

// Encrypts length bytes of the buffer in place when the run has a password
// (the caller's buffer changes), continuing the key stream, and writes them
// as entry data. Returns the number of bytes written.
size_t write_encrypted(unsigned char *buffer, size_t length);
