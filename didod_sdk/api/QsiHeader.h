#pragma once
// The header of a render-image file (.qsi) and the check whether a render may resume from it.
#include <cstdint>
#include <vector>

#include "didod_sdk/interfaces/AttrDecls.h"
#include "hv_core/fs/File.h"
#include "hv_core/text/String.h"

namespace hv::didod_sdk::impl {

// A file a render read, as the render image made by it records it (version 8 on): its name
// (relative to the scene's folder when inside it, else absolute), its size and a 128-bit digest of
// its bytes, so that a render image made from other contents is not continued from.
struct QsiSource {
    hv::String name;
    uint64_t size = 0;
    hv::String digest;
    bool operator==(const QsiSource& o) const
    {
        return name == o.name && size == o.size && digest == o.digest;
    }
};

// Header flag of a render image whose samples are calibrated as the whole frame's also where they
// are a region's (every file written since a render of a region was so calibrated). A file without
// it that holds unsampled pixels beside sampled ones is an earlier render of a region, whose camera
// samples read darker by the region's share of the frame than its light splats: it is not read
// (QsiCountCheck). Bit 0 is the pictures' flag of versions 4 to 6.
inline constexpr uint32_t kQsiRegionCalibrated = 2u;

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
    // The files the render read (version 8 on; an older file records none and has no record).
    std::vector<QsiSource> sources;

    void clear() { *this = QsiHeader(); }
    bool operator==(const QsiHeader& other) const;
    bool operator!=(const QsiHeader& other) const { return !(*this == other); }
};

// Reads the header through a file of its own.
bool readQsiHeader(QsiHeader& header, const hv::String& path, hv::String* error);
// Reads the header through the caller's file, left open just after the header on success.
bool readQsiHeader(QsiHeader& header, const hv::String& path, hv::File& file, hv::String* error);
// Writes the header at the file's position: the letters "QSI" and version 8 always (both set in the
// header, so that its data follow the layout of that version, qsiDataBlocks), the solver
// identifier set first (the hash of a beauty pass's "solver" text, else 0), a preview only when
// its byte count is width x height x 3 (else 0 x 0 and none). The first failing field's message
// goes to error. The sources are written as given.
bool writeQsiHeader(QsiHeader& header, interfaces::INode* pass, hv::File& file, hv::String* error);
// Whether a render of the pass, of the scene hash, may resume from the header's render image at path
// (see checkQsiResume), and the line that says why not, which the caller who acts on the answer says
// (once; nothing is logged here).
struct QsiResumeAnswer {
    enum Refusal { None, Version, Disabled, Solver, Resolution, Scene, Files };
    bool resumes = false;
    Refusal refusal = None;
    // "Cannot resume <pass> ..." (an info line for the solver's mismatch, else a warning); empty when
    // it resumes and for a pass whose resume is disabled.
    hv::String line;
};
QsiResumeAnswer qsiResumeAnswer(const QsiHeader& header, interfaces::INode* pass, uint64_t sceneHash,
    const std::vector<QsiSource>* now = nullptr, const hv::String& path = hv::String());
// Whether a render of the pass, of the scene hash, may resume from the header's render image at path:
// of its solver and resolution and, unless the pass resumes by name, of its scene hash and made from
// the files the render reads (`now`, the render's record of them; null: qsiSourcesOfScene of the
// pass's scene, the files a render of it reads as they are now, or without a lister those the image
// records, as they are now). A render image older than the record (version 7) is taken as made from them. Logs the
// solver's mismatch (info), the resolution's and, of a render image of the scene hash, the files'
// (warnings).
bool checkQsiResume(const QsiHeader& header, interfaces::INode* pass, uint64_t sceneHash,
    const std::vector<QsiSource>* now = nullptr, const hv::String& path = hv::String());
// Copies the render image at `from` (of version 8) to `to`, replacing what is there whole or not at
// all, with its record of the files read replaced by `sources` and its data as they are: the render
// image as a scene that names the same files otherwise records them. False, with the reason in
// error, when it cannot be read, is of an older version or cannot be written.
bool copyQsiFileRecording(const hv::String& from, const hv::String& to, interfaces::INode* pass,
    const std::vector<QsiSource>& sources, hv::String* error);
bool canResumeQsiFileReader(const hv::String& path, interfaces::INode* pass, unsigned long sceneHash);

} // namespace hv::didod_sdk::impl
