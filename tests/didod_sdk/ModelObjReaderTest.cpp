// The OBJ reader against the model library's own OBJ reader: the test models of Debian's
// assimp-testmodels and small files of the special cases read both ways with the importer's
// flags give the same record (nodes, meshes with their vertices and faces, materials with every
// property); malformed files are refused with the line and the reason.
#include <assimp/Importer.hpp>
#include <assimp/config.h>
#include <assimp/material.h>
#include <assimp/scene.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "didod_sdk/import/model/ModelRead.h"
#include "didod_sdk/import/model/ObjReader.h"
#include "tests/didod_sdk/DefsTestSupport.h"
#include "tests/didod_sdk/ModelImportSupport.h"

namespace {

using namespace modeltest;
namespace fs = std::filesystem;

hv::String S(const std::string& s) { return hv::String(s.c_str()); }

bool near(float a, float b)
{
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    return std::fabs(a - b) <= 1e-6f * std::max(1.0f, std::max(std::fabs(a), std::fabs(b)));
}

// The differences between two records, one per line; empty when they agree.
class Compare {
public:
    std::string operator()(const aiScene& a, const aiScene& b)
    {
        node(a.mRootNode, b.mRootNode, "root");
        same(a.mNumMeshes, b.mNumMeshes, "mesh count");
        for (unsigned m = 0; m < std::min(a.mNumMeshes, b.mNumMeshes); ++m)
            mesh(*a.mMeshes[m], *b.mMeshes[m], m);
        // A smooth normal summed from faces that cancel (the top and bottom of a flat box) is the
        // direction of rounding errors and depends on the order of the sum: one in 500 may differ.
        if (m_normalsDiffering > m_vertices / 500)
            m_out << "normals: " << m_normalsDiffering << " of " << m_vertices << " differ\n";
        same(a.mNumMaterials, b.mNumMaterials, "material count");
        for (unsigned m = 0; m < std::min(a.mNumMaterials, b.mNumMaterials); ++m)
            material(*a.mMaterials[m], *b.mMaterials[m], m);
        return m_out.str();
    }

private:
    template <class T>
    void same(const T& a, const T& b, const std::string& what)
    {
        if (!(a == b)) m_out << what << ": " << a << " against " << b << "\n";
    }

    // The children that hold meshes or children: the import passes over the others, and our
    // reader makes no node for an object or group without faces.
    static std::vector<const aiNode*> children(const aiNode* n)
    {
        std::vector<const aiNode*> out;
        for (unsigned i = 0; i < n->mNumChildren; ++i)
            if (n->mChildren[i]->mNumMeshes > 0 || n->mChildren[i]->mNumChildren > 0)
                out.push_back(n->mChildren[i]);
        return out;
    }

    void node(const aiNode* a, const aiNode* b, const std::string& at)
    {
        if (!a || !b) return same(a != nullptr, b != nullptr, at + " present");
        same(std::string(a->mName.C_Str()), std::string(b->mName.C_Str()), at + " name");
        same(a->mNumMeshes, b->mNumMeshes, at + " meshes");
        for (unsigned i = 0; i < std::min(a->mNumMeshes, b->mNumMeshes); ++i)
            same(a->mMeshes[i], b->mMeshes[i], at + " mesh slot");
        const std::vector<const aiNode*> ca = children(a), cb = children(b);
        same(ca.size(), cb.size(), at + " children");
        for (size_t i = 0; i < std::min(ca.size(), cb.size()); ++i)
            node(ca[i], cb[i], at + "/" + std::to_string(i));
    }

    void vectors(const aiVector3D* a, const aiVector3D* b, unsigned n, const std::string& what)
    {
        if (!a || !b) return same(a != nullptr, b != nullptr, what + " present");
        for (unsigned i = 0; i < n; ++i)
            if (!near(a[i].x, b[i].x) || !near(a[i].y, b[i].y) || !near(a[i].z, b[i].z)) {
                m_out << what << " differ first at " << i << ": (" << a[i].x << ", " << a[i].y << ", "
                      << a[i].z << ") against (" << b[i].x << ", " << b[i].y << ", " << b[i].z << ")\n";
                return;
            }
    }

    void mesh(const aiMesh& a, const aiMesh& b, unsigned m)
    {
        const std::string at = "mesh " + std::to_string(m);
        same(std::string(a.mName.C_Str()), std::string(b.mName.C_Str()), at + " name");
        same(a.mPrimitiveTypes, b.mPrimitiveTypes, at + " primitive types");
        same(a.mMaterialIndex, b.mMaterialIndex, at + " material");
        same(a.mNumVertices, b.mNumVertices, at + " vertices");
        same(a.mNumFaces, b.mNumFaces, at + " faces");
        same(a.mNumUVComponents[0], b.mNumUVComponents[0], at + " uv components");
        if (a.mNumVertices != b.mNumVertices || a.mNumFaces != b.mNumFaces) return;
        vectors(a.mVertices, b.mVertices, a.mNumVertices, at + " points");
        m_vertices += a.mNumVertices;
        if (!a.mNormals || !b.mNormals)
            same(a.mNormals != nullptr, b.mNormals != nullptr, at + " normals present");
        else
            for (unsigned i = 0; i < a.mNumVertices; ++i)
                if (!near(a.mNormals[i].x, b.mNormals[i].x) || !near(a.mNormals[i].y, b.mNormals[i].y)
                    || !near(a.mNormals[i].z, b.mNormals[i].z))
                    ++m_normalsDiffering;
        vectors(a.mTextureCoords[0], b.mTextureCoords[0], a.mNumVertices, at + " uvs");
        for (unsigned f = 0; f < a.mNumFaces; ++f) {
            const aiFace &fa = a.mFaces[f], &fb = b.mFaces[f];
            if (fa.mNumIndices != fb.mNumIndices
                || std::memcmp(fa.mIndices, fb.mIndices, fa.mNumIndices * sizeof(unsigned)) != 0)
                return same(f, ~0u, at + " faces differ first at");
        }
    }

    void material(const aiMaterial& a, const aiMaterial& b, unsigned m)
    {
        const std::string at = "material " + std::to_string(m);
        same(a.mNumProperties, b.mNumProperties, at + " properties");
        for (unsigned i = 0; i < std::min(a.mNumProperties, b.mNumProperties); ++i) {
            const aiMaterialProperty &pa = *a.mProperties[i], &pb = *b.mProperties[i];
            const std::string key = at + " " + pa.mKey.C_Str();
            same(std::string(pa.mKey.C_Str()), std::string(pb.mKey.C_Str()), at + " key");
            same(pa.mSemantic, pb.mSemantic, key + " semantic");
            same(int(pa.mType), int(pb.mType), key + " type");
            same(pa.mDataLength, pb.mDataLength, key + " length");
            if (pa.mDataLength != pb.mDataLength) continue;
            bool equal = std::memcmp(pa.mData, pb.mData, pa.mDataLength) == 0;
            if (!equal && pa.mType == aiPTI_Float) {
                equal = true;
                for (unsigned k = 0; k < pa.mDataLength / 4; ++k)
                    equal = equal
                        && near(reinterpret_cast<float*>(pa.mData)[k], reinterpret_cast<float*>(pb.mData)[k]);
            }
            same(equal, true, key + " value");
        }
    }

    std::ostringstream m_out;
    unsigned m_vertices = 0, m_normalsDiffering = 0;
};

class ModelObjReader : public scenefiles::SceneFileTest {
protected:
    // The record of the library's own reader and of ours, read with the importer's flags;
    // the differences, or the reader's error.
    std::string compare(const std::string& path)
    {
        Assimp::Importer theirs, ours;
        // The library's normals with the import's crease angle as its smoothing limit.
        theirs.SetPropertyFloat(
            AI_CONFIG_PP_GSN_MAX_SMOOTHING_ANGLE, hv::didod_sdk::kModelCreaseAngleDegrees);
        const aiScene* a = theirs.ReadFile(path, hv::didod_sdk::kModelReadFlags);
        const aiScene* b = hv::didod_sdk::readModelFile(ours, S(path), hv::didod_sdk::kModelReadFlags, true);
        if (!a) return b ? "" : "both fail";
        if (!b) return "ours fails: " + hv::didod_sdk::objReadError(ours);
        if (hv::didod_sdk::ImporterAssimp::needsTriangulation(a, a->mRootNode))
            a = theirs.ApplyPostProcessing(
                hv::didod_sdk::kModelReadFlags | hv::didod_sdk::kModelTriangulateFlag);
        return Compare()(*a, *b);
    }
};

TEST_F(ModelObjReader, TheLibrarysTestModelsReadAsTheLibraryReadsThem)
{
    const fs::path folder = "/usr/share/assimp/models/OBJ";
    ASSERT_TRUE(fs::is_directory(folder)) << "the assimp-testmodels package is missing";
    unsigned read = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() != ".obj") continue;
        // Its UTF-16 text is no OBJ to either reader; the library reads nothing from it.
        if (entry.path().filename() == "box_UTF16BE.obj") continue;
        SCOPED_TRACE(entry.path().string());
        // Lines and points beside faces are meshes of their own in our read (the library's one
        // mesh of both would be refused whole): its faces are compared without them.
        if (entry.path().filename() == "testmixed.obj") {
            std::ifstream in(entry.path());
            std::string faces;
            for (std::string line; std::getline(in, line);)
                if (line.rfind("l ", 0) != 0 && line.rfind("p ", 0) != 0) faces += line + "\n";
            scenefiles::writeText(work("testmixed.obj"), faces);
            EXPECT_EQ(compare(work("testmixed.obj")), "");
            ++read;
            continue;
        }
        EXPECT_EQ(compare(entry.path().string()), "");
        ++read;
    }
    EXPECT_GE(read, 20u);
}

// Small files of the special cases, each read both ways.
TEST_F(ModelObjReader, SpecialCasesReadAsTheLibraryReadsThem)
{
    scenefiles::writeText(work("m.mtl"),
        "# materials\nnewmtl red\nKd 0.8 0.1 0.1\nKs 0.5 0.5 0.5\nNs 96.078431\nNi 1.45\nd 0.75\nillum 2\n"
        "map_Kd -s 1 1 1 -clamp on red.png\nmap_Bump -bm 0.5 bump.png\n\tmap_d alpha.png\n"
        "newmtl glass\r\nKd 1 1 1\r\nTr 0.25\r\nillum 3\r\nKe 0.1 0.2 0.3\r\nTf 0.9 0.9 0.9\r\n"
        "newmtl metal\nKa 0.1\nPr 0.3\nPm 1\nmap_Ks spec.png\nnorm n.png\ndisp d.png\nmap_Ns ns.png\n");
    const std::string quad = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n";
    // A curved grid of 130 x 130 quads: 67,600 corners, past the size whose normals are sorted
    // by comparison.
    std::string grid;
    for (int y = 0; y <= 130; ++y)
        for (int x = 0; x <= 130; ++x)
            grid += "v " + std::to_string(x) + " " + std::to_string(y) + " "
                + std::to_string(std::sin(0.1 * x * y)) + "\n";
    for (int y = 0; y < 130; ++y)
        for (int x = 0; x < 130; ++x) {
            const int a = y * 131 + x + 1;
            grid += "f " + std::to_string(a) + " " + std::to_string(a + 1) + " " + std::to_string(a + 132)
                + " " + std::to_string(a + 131) + "\n";
        }
    struct Row {
        const char* what;
        std::string text;
    } rows[] = {
        {"objects, groups and materials",
            "mtllib m.mtl\n" + quad
                + "o first\nusemtl red\nf 1 2 3\ng grp one  \nusemtl glass\nf 1 3 4\no first\n"
                  "usemtl metal\nf 2 3 4\ng\nf 1 2 3\nusemtl unknown\nf 1 2 4\n"},
        {"faces before any object take the last material of the library",
            "mtllib m.mtl\n" + quad + "f 1 2 3 4\n"},
        {"negative indices, uvs and normals",
            quad + "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1 0.5\nvn 0 0 1\nf -4/-4/-1 -3/-3/-1 -2/-2/-1 -1/-1/-1\n"},
        {"normals without uvs", quad + "vn 0 0 1\nf 1//1 2//1 3//1\nf 1/1 3/1 4/1\n"},
        {"line continuations, comments and CRLF",
            "# a comment\r\nv 0 0 0\r\nv 1 \\\r\n0 0\r\nv 0 1 0\r\nf 1 2 \\\n3\r\n# end\r\n"},
        {"a missing material library", "mtllib none.mtl\nusemtl red\n" + quad + "f 1 2 3\n"},
        {"a material library named again",
            "mtllib m.mtl\n" + quad
                + "usemtl glass\nf 1 2 3\nmtllib m.mtl\nf 2 3 4\nusemtl red\nmtllib ./m.mtl\nf 1 3 4\n"
                  "mtllib m.mtl\nusemtl glass\nf 1 2 4\nmtllib none.mtl\nmtllib none.mtl\nf 1 2 3\n"},
        {"objects and groups without faces between faces",
            "o a\no b\ng c\ng d\n" + quad + "o e\nf 1 2 3\ng\ng x\nusemtl u\nf 2 3 4\no e\nf 1 3 4\n"},
        {"polygons of five corners are triangulated", quad + "v 0.5 1.5 0\nf 1 2 3 5 4\nf 1 2 3\n"},
        {"homogeneous vertices and vertex colours",
            "v 0 0 0 1\nv 2 0 0 2\nv 0 1 0 1 0 0\nv 1 1 0 0 1 0\nf 1 2 3 4\n"},
        {"a material of the same name twice, with an empty newmtl",
            "mtllib twice.mtl\n" + quad + "usemtl a\nf 1 2 3\nusemtl DefaultMaterial\nf 2 3 4\n"},
        {"faces before their vertices", "f 1 2 3\n" + quad},
        {"vertices only", quad},
        {"a large mesh without normals", grid},
    };
    scenefiles::writeText(
        work("twice.mtl"), "newmtl a\nKd 0.1 0.2 0.3\nnewmtl\nKd 0.3 0.3 0.3\nnewmtl a\nNs 5\n");
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        scenefiles::writeText(work("case.obj"), r.text);
        EXPECT_EQ(compare(work("case.obj")), "");
    }
}

TEST_F(ModelObjReader, MalformedFilesAreRefusedWithTheLineAndReason)
{
    scenefiles::writeText(work("bad.mtl"), "newmtl a\nKd 0.1 0.2\n");
    scenefiles::writeText(work("word.mtl"), "newmtl a\nNs high\n");
    scenefiles::writeText(work("huge.mtl"), "newmtl a\nKd 1e39 0 0\n");
    scenefiles::writeText(work("nan.mtl"), "newmtl a\nKd nan 0.5 0.5\n");
    scenefiles::writeText(work("inf.mtl"), "newmtl a\nKd 0.5 0.5 0.5\nKs inf\n");
    const std::string tri = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
    struct Row {
        const char* what;
        std::string text;
        std::string message;
    } rows[] = {
        {"a word for a number", "v 0 0 0\nv 1 x 0\n", "line 2: 'x' is not a number"},
        {"a word for a number in a material", "mtllib word.mtl\n" + tri + "f 1 2 3\n",
            "material library 'word.mtl' (from line 1), line 2: 'high' is not a number"},
        {"a vertex of two numbers", "v 0 0\n", "line 1: a vertex has 2 numbers, not 3, 4 or 6"},
        {"a weight of zero", "v 1 1 1 0\n", "line 1: a vertex has the weight 0"},
        {"a texture coordinate of one number", "vt 0.5\n", "line 1: a texture coordinate has 1 numbers"},
        {"index zero", tri + "f 0 1 2\n", "line 4: a face has the vertex index 0; indices start at 1"},
        {"a relative index before the start", tri + "f -4 -1 -2\n",
            "line 4: the relative vertex index -4 reaches before the first vertex (3 so far)"},
        {"the most negative index", tri + "f -9223372036854775808 1 2\n",
            "line 4: the relative vertex index -9223372036854775808 reaches before the first vertex (3 so "
            "far)"},
        {"an index past 32 bits", tri + "f 1 2 4294967297\n",
            "line 4: the vertex index 4294967297 is too large"},
        {"an index past the vertices", tri + "f 1 2 3\nf 1 2 9\n",
            "line 5: the vertex 9 is past the file's 3 vertices"},
        {"a corner that is no number", tri + "f 1 2 a\n", "line 4: 'a' is not a face corner"},
        {"four indices in a corner", tri + "f 1/1/1/1 2 3\n",
            "line 4: '1/1/1/1' has more than three indices"},
        {"line numbers count continued lines", "v 0 0 \\\n0\nv 1 x 0\n", "line 3: 'x' is not a number"},
        {"a bad material library", "mtllib bad.mtl\n" + tri + "f 1 2 3\n",
            "material library 'bad.mtl' (from line 1), line 2: a colour has 2 numbers, not 1 or 3"},
        {"a number beyond the largest", "v 1e400 0 0\n",
            "line 1: '1e400' is beyond the range of a number (about 3.4e38)"},
        {"a negative number beyond the largest", tri + "v 0 -1e400 0\n",
            "line 4: '-1e400' is beyond the range of a number"},
        {"a number of many digits beyond the largest", "v 0 0 340282366920938463463374607431768211456789.5\n",
            "line 1: '3402823669209384634633746074317682114567...' is beyond the range of a number"},
        {"a normal just beyond the largest", "vn 0 0 3.5e38\n",
            "line 1: '3.5e38' is beyond the range of a number"},
        {"a texture coordinate beyond the largest", "vt 1e39 0\n",
            "line 1: '1e39' is beyond the range of a number"},
        {"a number beyond the largest in a material", "mtllib huge.mtl\n" + tri + "f 1 2 3\n",
            "material library 'huge.mtl' (from line 1), line 2: '1e39' is beyond the range of a number"},
        {"not a number in a vertex", "v nan 0 0\n", "line 1: 'nan' is not a finite number"},
        {"infinity in a vertex", tri + "v 0 -inf 0\n", "line 4: '-inf' is not a finite number"},
        {"infinity in a texture coordinate", "vt 0 Infinity\n", "line 1: 'Infinity' is not a finite number"},
        {"not a number in a normal", "vn 0 0 NaN\n", "line 1: 'NaN' is not a finite number"},
        {"not a number in a material colour", "mtllib nan.mtl\n" + tri + "f 1 2 3\n",
            "material library 'nan.mtl' (from line 1), line 2: 'nan' is not a finite number"},
        {"infinity in a material colour", "mtllib inf.mtl\n" + tri + "f 1 2 3\n",
            "material library 'inf.mtl' (from line 1), line 3: 'inf' is not a finite number"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        scenefiles::writeText(work("bad.obj"), r.text);
        Scene scene = coreScene();
        const unsigned long before = scene.nodeCount();
        Node root;
        defstest::LogLines log;
        EXPECT_EQ(hv::didod_sdk::importFile(S(work("bad.obj")), scene, root, nullptr, false), 1);
        const std::string canonical = hv::Path::canonical(S(work("bad.obj"))).buf();
        EXPECT_TRUE(log.contains("Cannot import '" + canonical + "': " + r.message)) << r.message;
        EXPECT_EQ(scene.nodeCount(), before);
    }
}

// Many objects, each with a material of its own, read as the library reads them.
TEST_F(ModelObjReader, ManyObjectsWithMaterialsKeepTheirNamesAndMaterials)
{
    std::string mtl, obj = "mtllib many.mtl\n";
    const unsigned n = 2000;
    for (unsigned i = 0; i < n; ++i) {
        mtl += "newmtl m" + std::to_string(i) + "\nKd " + std::to_string((i % 10) / 10.0) + " 0.5 0.5\n";
        obj += "o ob" + std::to_string(i) + "\nv " + std::to_string(i) + " 0 0\nv " + std::to_string(i)
            + " 1 0\nv " + std::to_string(i) + " 0 1\nusemtl m" + std::to_string(i) + "\nf -3 -2 -1\n";
    }
    scenefiles::writeText(work("many.mtl"), mtl);
    scenefiles::writeText(work("many.obj"), obj);
    EXPECT_EQ(compare(work("many.obj")), "");
}

// Our reader's record with the import's flags.
const aiScene* readOurs(Assimp::Importer& importer, const std::string& path)
{
    return hv::didod_sdk::readModelFile(importer, S(path), hv::didod_sdk::kModelReadFlags, true);
}

// The mesh nodes an import of the file makes, or -1 when it fails.
int importedMeshes(const std::string& path)
{
    Scene scene = coreScene();
    Node root;
    if (hv::didod_sdk::importFile(S(path), scene, root, nullptr, false) != 0) return -1;
    return static_cast<int>(nodesOf(scene, "mesh").size());
}

// The record of parseObj alone, without the library's steps; null when it refuses the text.
std::unique_ptr<aiScene> parseAlone(const std::string& text, std::string& error)
{
    auto record = std::make_unique<aiScene>();
    const hv::didod_sdk::ObjOpenFile none = [](const std::string&, std::string&) { return false; };
    if (!hv::didod_sdk::parseObj(text, "/m/case.obj", none, *record, error)) return nullptr;
    return record;
}

const std::string kQuad = "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\n";

// A face of one or two corners would make the import refuse its whole mesh: our reader leaves
// such faces out, with one warning for all of them that names the first one's object and line.
TEST_F(ModelObjReader, FacesOfFewerThanThreeCornersAreLeftOutWithOneWarning)
{
    struct Row {
        const char* what;
        std::string text;
        unsigned triangles;
        std::string warning;
    } rows[] = {
        {"a face of two corners after three triangles",
            "o thing\n" + kQuad + "f 1 2 3\nf 2 4 3\nf 1 2 4\nf 1 2\n", 3,
            "'case.obj' line 9: a face of 2 corners in object 'thing' is left out."},
        {"faces of one and no corners among triangles", kQuad + "o thing\nf 1\nf 1 2 3\nf\nf 2 4 3\n", 2,
            "'case.obj' line 6: a face of 1 corner in object 'thing' is left out (2 times in all)."},
        {"an object of short faces only, beside one with a triangle",
            kQuad + "o lone\nf 1 2\no kept\nf 1 2 3\n", 1,
            "'case.obj' line 6: a face of 2 corners in object 'lone' is left out."},
        {"before any object", kQuad + "f 3 4\nf 1 2 3\n", 1,
            "'case.obj' line 5: a face of 2 corners in object 'defaultobject' is left out."},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        scenefiles::writeText(work("case.obj"), r.text);
        defstest::LogLines log;
        Assimp::Importer importer;
        const aiScene* record = readOurs(importer, work("case.obj"));
        ASSERT_NE(record, nullptr) << hv::didod_sdk::objReadError(importer);
        unsigned triangles = 0;
        for (unsigned m = 0; m < record->mNumMeshes; ++m)
            for (unsigned f = 0; f < record->mMeshes[m]->mNumFaces; ++f) {
                EXPECT_EQ(record->mMeshes[m]->mFaces[f].mNumIndices, 3u);
                ++triangles;
            }
        EXPECT_EQ(triangles, r.triangles);
        EXPECT_EQ(log.count("is left out"), 1);
        EXPECT_TRUE(log.contains("Model import: " + r.warning)) << r.warning;
        EXPECT_EQ(importedMeshes(work("case.obj")), 1);
    }
}

// Lines and points beside a face are a mesh of their own, without normals: a mesh of both kinds
// would be refused whole, and normals would let the library join them again.
TEST_F(ModelObjReader, LinesAndPointsBesideFacesAreAMeshOfTheirOwn)
{
    scenefiles::writeText(work("case.obj"), "o thing\n" + kQuad + "f 1 2 3\nl 1 2 3 4\np 1 2\nf 2 4 3\n");
    Assimp::Importer importer;
    const aiScene* record = readOurs(importer, work("case.obj"));
    ASSERT_NE(record, nullptr) << hv::didod_sdk::objReadError(importer);
    ASSERT_EQ(record->mNumMeshes, 2u);
    const aiMesh& faces = *record->mMeshes[0];
    const aiMesh& lines = *record->mMeshes[1];
    EXPECT_EQ(faces.mPrimitiveTypes, unsigned(aiPrimitiveType_TRIANGLE));
    EXPECT_EQ(faces.mNumFaces, 2u);
    EXPECT_NE(faces.mNormals, nullptr);
    EXPECT_EQ(lines.mPrimitiveTypes, unsigned(aiPrimitiveType_LINE | aiPrimitiveType_POINT));
    EXPECT_EQ(lines.mNumFaces, 3u + 2u);
    EXPECT_EQ(lines.mNormals, nullptr);
    ASSERT_EQ(record->mRootNode->mNumChildren, 1u);
    EXPECT_EQ(record->mRootNode->mChildren[0]->mNumMeshes, 2u);
    EXPECT_EQ(importedMeshes(work("case.obj")), 1);
}

// A number closer to 0 than a float can be is read as 0, with one warning for all of them.
TEST_F(ModelObjReader, NumbersBelowTheLeastReadAsZeroWithOneWarning)
{
    defstest::LogLines log;
    std::string error;
    const auto record
        = parseAlone("v 1e-400 0 0\nv 0 -1e-400 1\nv 0.000000000000000000000000000000000000000000000000001 "
                     "1 0\nv 1e-40 0 1\nf 1 2 3\nf 1 3 4\n",
            error);
    ASSERT_NE(record, nullptr) << error;
    const aiMesh& mesh = *record->mMeshes[0];
    EXPECT_EQ(mesh.mVertices[0].x, 0.0f);
    EXPECT_EQ(mesh.mVertices[1].y, 0.0f);
    EXPECT_EQ(mesh.mVertices[2].x, 0.0f);
    // A subnormal float holds 1e-40.
    EXPECT_FLOAT_EQ(mesh.mVertices[5].x, 1e-40f);
    EXPECT_EQ(log.count("closer to 0"), 1);
    EXPECT_TRUE(
        log.contains("Model import: 'case.obj' line 1: '1e-400' is closer to 0 than a number can be and "
                     "is read as 0 (3 times in all)."));
}

// Each material library is read once however many lines name it; naming it again makes its last
// material current, as a second read would.
TEST_F(ModelObjReader, EachMaterialLibraryIsReadOncePerFile)
{
    std::map<std::string, int> opens;
    const hv::didod_sdk::ObjOpenFile open = [&opens](const std::string& path, std::string& text) {
        ++opens[path];
        if (path != "/m/m.mtl") return false;
        text = "newmtl red\nKd 1 0 0\nnewmtl blue\nKd 0 0 1\n";
        return true;
    };
    std::string obj = kQuad;
    for (int i = 0; i < 50; ++i) obj += "mtllib m.mtl\nmtllib none.mtl\n";
    obj += "usemtl red\nf 1 2 3\nmtllib m.mtl\nf 2 4 3\n";
    aiScene record;
    std::string error;
    defstest::LogLines log;
    ASSERT_TRUE(hv::didod_sdk::parseObj(obj, "/m/case.obj", open, record, error)) << error;
    EXPECT_EQ(opens["/m/m.mtl"], 1);
    // The missing library is looked for as named and as the model's own name once.
    EXPECT_EQ(opens["/m/none.mtl"], 1);
    EXPECT_EQ(opens["/m/case.mtl"], 1);
    EXPECT_EQ(log.count("cannot be read"), 1);
    EXPECT_TRUE(log.contains("line 6: the material library 'none.mtl' cannot be read; its materials get the "
                             "default values (50 times in all)."));
    ASSERT_EQ(record.mNumMeshes, 1u);
    aiString name;
    record.mMaterials[record.mMeshes[0]->mMaterialIndex]->Get(AI_MATKEY_NAME, name);
    EXPECT_STREQ(name.C_Str(), "red");
}

// Objects, groups and material names without faces leave no node, mesh or material; warnings
// that repeat are logged once with their count.
TEST_F(ModelObjReader, StatementsWithoutFacesLeaveNoRecordAndRepeatedWarningsAreCounted)
{
    std::string obj = kQuad;
    for (int i = 0; i < 1000; ++i) obj += "o empty" + std::to_string(i) + "\n" + (i % 2 ? "g b\n" : "g a\n");
    for (int i = 0; i < 1000; ++i) obj += "usemtl unused" + std::to_string(i) + "\n";
    obj += "o last\n";
    for (int i = 0; i < 300; ++i) obj += "usemtl named" + std::to_string(i) + "\nf 1 2 3\n";
    defstest::LogLines log;
    std::string error;
    const auto record = parseAlone(obj, error);
    ASSERT_NE(record, nullptr) << error;
    ASSERT_EQ(record->mRootNode->mNumChildren, 1u);
    EXPECT_STREQ(record->mRootNode->mChildren[0]->mName.C_Str(), "last");
    EXPECT_EQ(record->mNumMeshes, 300u);
    // The materials named on faces; none of the unused names.
    EXPECT_EQ(record->mNumMaterials, 300u);
    EXPECT_EQ(log.count("is not defined"), 1);
    EXPECT_TRUE(
        log.contains("Model import: 'case.obj' line 3006: the material 'named0' is not defined; it gets "
                     "the default values (300 times in all)."));
}

// The normal of a corner without normals from the file.
aiVector3D faceNormal(const aiMesh& mesh, const aiFace& face)
{
    const aiVector3D& a = mesh.mVertices[face.mIndices[0]];
    const aiVector3D& b = mesh.mVertices[face.mIndices[1]];
    const aiVector3D& c = mesh.mVertices[face.mIndices[face.mNumIndices - 1]];
    return ((b - a) ^ (c - a)).Normalize();
}

// Generated normals keep faces that meet at more than the crease angle apart: every corner of
// the library's box gets its face's own normal.
TEST_F(ModelObjReader, GeneratedNormalsOfABoxAreItsFacesNormals)
{
    Assimp::Importer importer;
    const aiScene* record = readOurs(importer, "/usr/share/assimp/models/OBJ/box.obj");
    ASSERT_NE(record, nullptr) << "the assimp-testmodels package is missing";
    unsigned faces = 0;
    for (unsigned m = 0; m < record->mNumMeshes; ++m) {
        const aiMesh& mesh = *record->mMeshes[m];
        ASSERT_NE(mesh.mNormals, nullptr);
        for (unsigned f = 0; f < mesh.mNumFaces; ++f, ++faces) {
            const aiVector3D want = faceNormal(mesh, mesh.mFaces[f]);
            for (unsigned k = 0; k < mesh.mFaces[f].mNumIndices; ++k) {
                const aiVector3D got = mesh.mNormals[mesh.mFaces[f].mIndices[k]];
                EXPECT_LT((got - want).Length(), 1e-5f) << "face " << f << " corner " << k << ": (" << got.x
                                                        << ", " << got.y << ", " << got.z << ")";
            }
        }
    }
    EXPECT_EQ(faces, 6u);
}

// A finely tessellated sphere without normals stays smooth: every corner's normal is close to the
// radial direction. So is a fan of 600 faces about one point, past the count whose normals are
// compared one by one: its centre's normals against the sums of the face normals within the
// angle, to within a degree.
TEST_F(ModelObjReader, GeneratedNormalsOfRoundShapesStaySmooth)
{
    const double pi = 3.14159265358979323846;
    std::string sphere;
    const int rings = 32, segments = 64;
    sphere += "v 0 0 1\n";
    for (int r = 1; r < rings; ++r)
        for (int s = 0; s < segments; ++s) {
            const double t = pi * r / rings, p = 2 * pi * s / segments;
            sphere += "v " + std::to_string(std::sin(t) * std::cos(p)) + " "
                + std::to_string(std::sin(t) * std::sin(p)) + " " + std::to_string(std::cos(t)) + "\n";
        }
    sphere += "v 0 0 -1\n";
    auto at = [&](int r, int s) { return std::to_string(2 + (r - 1) * segments + (s % segments)); };
    const std::string bottom = std::to_string(2 + (rings - 1) * segments);
    for (int s = 0; s < segments; ++s) {
        sphere += "f 1 " + at(1, s) + " " + at(1, s + 1) + "\n";
        for (int r = 1; r + 1 < rings; ++r)
            sphere
                += "f " + at(r, s) + " " + at(r + 1, s) + " " + at(r + 1, s + 1) + " " + at(r, s + 1) + "\n";
        sphere += "f " + at(rings - 1, s) + " " + bottom + " " + at(rings - 1, s + 1) + "\n";
    }
    scenefiles::writeText(work("sphere.obj"), sphere);
    {
        Assimp::Importer importer;
        const aiScene* record = readOurs(importer, work("sphere.obj"));
        ASSERT_NE(record, nullptr) << hv::didod_sdk::objReadError(importer);
        ASSERT_EQ(record->mNumMeshes, 1u);
        const aiMesh& mesh = *record->mMeshes[0];
        ASSERT_NE(mesh.mNormals, nullptr);
        float least = 1;
        for (unsigned i = 0; i < mesh.mNumVertices; ++i) {
            aiVector3D radial = mesh.mVertices[i];
            least = std::min(least, mesh.mNormals[i] * radial.Normalize());
        }
        // Within a degree of the radial direction; a face's own normal is 2.8 degrees off at its corners.
        EXPECT_GT(least, std::cos(pi / 180)) << std::acos(least) * 180 / pi << " degrees";
    }

    // A fan of 600 faces tilted 30 degrees up about the centre.
    const int n = 600;
    std::string fan = "v 0 0 0\n";
    for (int s = 0; s < n; ++s) {
        const double p = 2 * pi * s / n;
        fan += "v " + std::to_string(std::cos(p)) + " " + std::to_string(std::sin(p)) + " "
            + std::to_string(-std::tan(pi / 6)) + "\n";
    }
    for (int s = 0; s < n; ++s)
        fan += "f 1 " + std::to_string(2 + s) + " " + std::to_string(2 + (s + 1) % n) + "\n";
    scenefiles::writeText(work("fan.obj"), fan);
    Assimp::Importer importer;
    const aiScene* record = readOurs(importer, work("fan.obj"));
    ASSERT_NE(record, nullptr) << hv::didod_sdk::objReadError(importer);
    const aiMesh& mesh = *record->mMeshes[0];
    const float limit = std::cos(hv::didod_sdk::kModelCreaseAngleDegrees * static_cast<float>(pi / 180));
    float least = 1;
    for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
        const aiVector3D own = faceNormal(mesh, mesh.mFaces[f]);
        aiVector3D want;
        for (unsigned g = 0; g < mesh.mNumFaces; ++g) {
            const aiVector3D other = faceNormal(mesh, mesh.mFaces[g]);
            if (other * own >= limit) want += other;
        }
        want.Normalize();
        least = std::min(least, mesh.mNormals[mesh.mFaces[f].mIndices[0]] * want);
    }
    EXPECT_GT(least, std::cos(pi / 180)) << std::acos(least) * 180 / pi << " degrees";
}

} // namespace
