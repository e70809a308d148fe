#pragma once
// The header of a render-image file (.qsi) and the check whether a render may resume from it.
#include <cstdint>
#include <vector>

#include "didod_sdk/interfaces/AttrDecls.h"
#include "hv_core/fs/File.h"
#include "hv_core/text/String.h"

namespace hv::didod_sdk::impl {

struct QsiHeader {
    char fileId[3] = {0, 0, 0};
    uint64_t version = 0;
    uint64_t sceneHash = 0;
    uint64_t iterations = 0;
    uint32_t previewXRes = 0;
    uint32_t previewYRes = 0;
    std::vector<unsigned char> preview;
    uint32_t xRes = 0;
    uint32_t yRes = 0;
    float samplingFactor = 0.0f;
    float sharpness = 0.0f;
    uint32_t flags = 0;
    uint32_t numHosts = 0;
    uint64_t idSolver = 0;

    void clear() { *this = QsiHeader(); }
    bool operator==(const QsiHeader& other) const;
    bool operator!=(const QsiHeader& other) const { return !(*this == other); }
};

// Reads the header through a file of its own.
bool readQsiHeader(QsiHeader& header, const hv::String& path, hv::String* error);
// Reads the header through the caller's file, left open just after the header on success.
bool readQsiHeader(QsiHeader& header, const hv::String& path, hv::File& file, hv::String* error);
// Writes the header at the file's position: the letters "QSI" and version 7 always, the solver
// identifier set first (the hash of a beauty pass's "solver" text, else 0), a preview only when
// its byte count is width x height x 3 (else 0 x 0 and none). The first failing field's message
// goes to error.
bool writeQsiHeader(QsiHeader& header, interfaces::INode* pass, hv::File& file, hv::String* error);
bool checkQsiResume(const QsiHeader& header, interfaces::INode* pass, uint64_t sceneHash);
bool canResumeQsiFileReader(const hv::String& path, interfaces::INode* pass, unsigned long sceneHash);

} // namespace hv::didod_sdk::impl
