#pragma once
// Records of the binary scene stream (.qsx): magic, header and the four commands.
#include <cstdint>

#include "didod_sdk/interfaces/AttrType.h"
#include "didod_sdk/interfaces/AttrDecls.h"
#include "hv_core/fs/File.h"
#include "hv_core/text/String.h"

namespace hv::didod_sdk::impl {

class Input;

enum QsxCommand : uint32_t { QsxCreate = 1, QsxAssign = 2, QsxConnect = 3, QsxRemove = 4 };

bool writeQsxMagic(hv::File& file);
bool readQsxMagic(hv::File& file);

// Labelled field writes and reads; each logs its one message on failure.
bool writeQsxValue(hv::File& file, uint32_t v, const char* label);
bool writeQsxValue(hv::File& file, const hv::String& v, const char* label);
bool writeQsxReserved(hv::File& file, unsigned long size, const char* label);
bool readQsxValue(hv::File& file, uint32_t& v, const char* label);
bool readQsxValue(hv::File& file, uint64_t& v, const char* label);
bool readQsxValue(hv::File& file, hv::String& v, const char* label);
bool readQsxReserved(hv::File& file, unsigned long size, const char* label);
// The message of a failed field read, for readers that build the label only when it is needed.
void logQsxReadFailure(const hv::File& file, const char* label);

struct QsxHeader {
    QsxHeader();
    uint64_t version;
    hv::String time;
    bool write(hv::File& file) const;
    bool read(hv::File& file);
};

struct QsxCreateRecord {
    QsxCreateRecord() = default;
    explicit QsxCreateRecord(const interfaces::INode* node);
    hv::String type;
    hv::String name;
    bool write(hv::File& file) const;
    bool read(hv::File& file);
};

struct QsxAssignRecord {
    QsxAssignRecord() = default;
    explicit QsxAssignRecord(const Input* input);
    AttrType type = AttrType::Null;
    hv::String path;
    bool write(hv::File& file) const;
    bool read(hv::File& file);
};

struct QsxConnectRecord {
    QsxConnectRecord() = default;
    explicit QsxConnectRecord(const Input* input);
    hv::String input;
    hv::String output;
    bool write(hv::File& file) const;
    bool read(hv::File& file);
};

struct QsxRemoveRecord {
    QsxRemoveRecord() = default;
    explicit QsxRemoveRecord(const interfaces::INode* node);
    hv::String name;
    bool write(hv::File& file) const;
    bool read(hv::File& file);
};

// An input's path as the stream names it: node-array elements take the star index.
hv::String qsxInputPath(const Input* input);

} // namespace hv::didod_sdk::impl
