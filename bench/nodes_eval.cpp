// Evaluation of core node kinds through the SDK's output readers, beside the same arithmetic
// written inline: scalarOp with constant and with connected operands and a chain of eight,
// texformEval against the 2-D affine transform, and randomNumberEval's shared counter on one
// and on all threads.
#include <benchmark/benchmark.h>

#include <cmath>

#include "didod_sdk/api/Handles.h"
#include "didod_sdk/interfaces/EvalCtx.h"

namespace {

using hv::String;
using hv::didod_sdk::EvalCtx;
using hv::didod_sdk::Node;
using hv::didod_sdk::Output;
using hv::didod_sdk::Scene;

Scene& scene()
{
    static Scene s = [] {
        Scene sc;
        sc.loadDefs(String(""));
        return sc;
    }();
    return s;
}

Node makeOp(double a, double b)
{
    Node n = scene().createNode(String("scalarOp"), String(""), String());
    n.input(String("valueA")).set(a);
    n.input(String("valueB")).set(b);
    n.input(String("operation")).set(String("multiply"));
    return n;
}

void BM_ScalarOpConstant(benchmark::State& state)
{
    Node n = makeOp(1.5, 2.5);
    n.nodePrep();
    const Output out = n.output(String("outValue"));
    EvalCtx ctx = hv::didod_sdk::defaultEvalCtx();
    for (auto _ : state) benchmark::DoNotOptimize(out.asReal(&ctx));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ScalarOpConstant);

void BM_ScalarOpConnected(benchmark::State& state)
{
    Node a = makeOp(1.5, 1.0), b = makeOp(2.5, 1.0), n = makeOp(0, 0);
    n.input(String("valueA")) |= a.output(String("outValue"));
    n.input(String("valueB")) |= b.output(String("outValue"));
    for (Node x : {a, b, n}) x.nodePrep();
    const Output out = n.output(String("outValue"));
    EvalCtx ctx = hv::didod_sdk::defaultEvalCtx();
    for (auto _ : state) benchmark::DoNotOptimize(out.asReal(&ctx));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ScalarOpConnected);

void BM_ScalarOpChainOf8(benchmark::State& state)
{
    Node previous = makeOp(1.0001, 1.0001);
    previous.nodePrep();
    for (int i = 1; i < 8; ++i) {
        Node n = makeOp(0, 1.0001);
        n.input(String("valueA")) |= previous.output(String("outValue"));
        n.nodePrep();
        previous = n;
    }
    const Output out = previous.output(String("outValue"));
    EvalCtx ctx = hv::didod_sdk::defaultEvalCtx();
    for (auto _ : state) benchmark::DoNotOptimize(out.asReal(&ctx));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ScalarOpChainOf8);

void BM_InlineMultiply(benchmark::State& state)
{
    double a = 1.5, b = 2.5;
    for (auto _ : state) {
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(b);
        benchmark::DoNotOptimize(a * b);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_InlineMultiply);

void BM_InlineChainOf8(benchmark::State& state)
{
    double a = 1.0001, b = 1.0001;
    for (auto _ : state) {
        benchmark::DoNotOptimize(a);
        double v = a * b;
        for (int i = 1; i < 8; ++i) {
            benchmark::DoNotOptimize(b);
            v = v * b;
        }
        benchmark::DoNotOptimize(v);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_InlineChainOf8);

extern "C" bool texformEval(EvalCtx* ctx, void* result);
extern "C" bool randomNumberEval(EvalCtx* ctx, void* result);

void BM_TexformEval(benchmark::State& state)
{
    Node t = scene().createNode(String("texform"), String(""), String());
    t.input(String("repeat")).set(hv::math::Vec2d {{2, 3}});
    t.input(String("offset")).set(hv::math::Vec2d {{0.1, 0.2}});
    t.input(String("rotate")).set(30.0);
    t.nodePrep();
    EvalCtx ctx = hv::didod_sdk::defaultEvalCtx();
    EvalCtx::Uv uvs[16] = {};
    ctx.uvs = uvs;
    ctx.uvCount = 16;
    ctx.nodeData = t.data();
    ctx.output = t.output(String("outUV")).impl();
    double uv[2];
    float u = 0;
    for (auto _ : state) {
        uvs[0] = {u, 0.5f};
        u = u < 1 ? u + 0.001f : 0;
        texformEval(&ctx, uv);
        benchmark::DoNotOptimize(uv);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TexformEval);

void BM_InlineAffine2d(benchmark::State& state)
{
    const double rx = 2, ry = 3, ox = 0.1, oy = 0.2, cx = 0.5, cy = 0.5;
    const double th = 30 * -0.017453292519943295, c = std::cos(th), s = std::sin(th);
    float u = 0;
    for (auto _ : state) {
        u = u < 1 ? u + 0.001f : 0;
        benchmark::DoNotOptimize(u);
        const double U = u * rx + ox - cx, V = 0.5 * ry + oy - cy;
        double out[2] = {c * U - s * V + cx, s * U + c * V + cy};
        out[0] -= std::floor(out[0]);
        out[1] -= std::floor(out[1]);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_InlineAffine2d);

Node& randomNode()
{
    static Node n = [] {
        Node r = scene().createNode(String("randomNumber"), String(""), String());
        r.nodePrep();
        return r;
    }();
    return n;
}

void BM_RandomNumberEval(benchmark::State& state)
{
    Node& n = randomNode();
    EvalCtx ctx = hv::didod_sdk::defaultEvalCtx();
    ctx.nodeData = n.data();
    ctx.output = n.output(String("outValue")).impl();
    double v;
    for (auto _ : state) {
        randomNumberEval(&ctx, &v);
        benchmark::DoNotOptimize(v);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RandomNumberEval)->Threads(1)->ThreadPerCpu()->UseRealTime();

} // namespace

BENCHMARK_MAIN();
