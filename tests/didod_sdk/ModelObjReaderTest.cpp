// The OBJ reader against the model library's own OBJ reader: the test models of Debian's
// assimp-testmodels and small files of the special cases read both ways with the importer's
// flags give the same record (nodes, meshes with their vertices and faces, materials with every
// property); malformed files are refused with the line and the reason.
#include <assimp/Importer.hpp>
#include <assimp/material.h>
#include <assimp/scene.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>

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

    void node(const aiNode* a, const aiNode* b, const std::string& at)
    {
        if (!a || !b) return same(a != nullptr, b != nullptr, at + " present");
        same(std::string(a->mName.C_Str()), std::string(b->mName.C_Str()), at + " name");
        same(a->mNumMeshes, b->mNumMeshes, at + " meshes");
        for (unsigned i = 0; i < std::min(a->mNumMeshes, b->mNumMeshes); ++i)
            same(a->mMeshes[i], b->mMeshes[i], at + " mesh slot");
        same(a->mNumChildren, b->mNumChildren, at + " children");
        for (unsigned i = 0; i < std::min(a->mNumChildren, b->mNumChildren); ++i)
            node(a->mChildren[i], b->mChildren[i], at + "/" + std::to_string(i));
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
        {"polygons of five corners are triangulated", quad + "v 0.5 1.5 0\nf 1 2 3 5 4\nf 1 2 3\n"},
        {"lines and points beside faces", quad + "f 1 2 3\nl 1 2 3 4\np 1 2\n"},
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

} // namespace
