#pragma once
// CRC-32 of ISO-HDLC (reflected polynomial 0xEDB88320), as zip and PNG use it.
#include <QByteArray>
#include <cstdint>

uint32_t crc32(const void *bytes, int count);
// Continues a running CRC: starting from 0 and feeding pieces in turn gives the CRC of their concatenation.
uint32_t crc32Update(uint32_t crc, const void *bytes, int count);
uint32_t crc32UpdateBytes(uint32_t crc, const QByteArray &bytes);
