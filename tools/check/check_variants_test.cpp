// The checker over every variant of the test host: the verdict it gives is what the plug-in
// does to that host (the end-to-end tests show the plug-in's side), and the real checker
// executable under Wine reports it with the right exit status.
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "host/host_runner.h"
#include "host_variants.h"
#include "tools/check/check_report.h"

namespace aa::check {
namespace {

MapResult MapFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return MapPeFile(std::vector<uint8_t>{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()});
}

TEST(CheckerOnTestHosts, EveryVariantGetsItsVerdict)
{
    using V = Verdict;
    const std::map<std::string, std::pair<Verdict, const char*>> expected = {
        {"formA", {V::AllSitesFound, ""}},
        {"formB", {V::AllSitesFound, ""}},
        {"formAB", {V::AllSitesFound, ""}},
        {"fmul10", {V::AllSitesFound, ""}},
        {"entrytwice", {V::AllSitesFound, ""}},
        {"splitheight", {V::AllSitesFound, ""}},
        {"noform", {V::Partial, "width and height"}},
        {"onefld", {V::Partial, "first two loads of the factor"}},
        {"notwobyte", {V::Partial, "two-byte site"}},
        {"packed", {V::Partial, "entry routine not in the file"}},
        {"packedlate", {V::Partial, "entry routine not in the file"}},
        {"nocontinuation", {V::Partial, "item routine continuation; first item call; second item call"}},
        {"nofactor", {V::Partial, "host horizontal factor; multiplications by the factor; first two loads"}},
        {"nofov", {V::Partial, "field-of-view site"}},
        {"noresolution", {V::Partial, "resolution stores"}},
        {"nooffset", {V::Partial, "horizontal offset"}},
        {"nocalls", {V::Partial, "first item call; second item call"}},
        {"twobytelate", {V::Partial, "entry routine not in the file"}},
    };
    for (const test::HostVariantFile& variant : test::kHostVariants) {
        const auto it = expected.find(variant.name);
        ASSERT_NE(it, expected.end()) << "no expected verdict for host variant " << variant.name;
        const MapResult mapped = MapFile(variant.path);
        ASSERT_TRUE(mapped.ok) << variant.name << ": " << mapped.error;
        const CheckReport report = CheckImage(mapped.image);
        EXPECT_EQ(report.verdict, it->second.first) << variant.name << ": " << report.summary;
        EXPECT_NE(report.summary.find(it->second.second), std::string::npos) << variant.name << ": " << report.summary;
    }
}

test::HostRunResult RunChecker(std::vector<std::string> args)
{
    test::HostRunRequest request;
    request.hostPath = ANYASPECT_CHECK_PATH;
    request.args = std::move(args);
    return test::RunHost(request);
}

std::string VariantPath(const std::string& name)
{
    return test::WindowsPath(test::HostVariantPath(name));
}

TEST(CheckerExecutable, ReportsExitStatusAndTextUnderWindows)
{
    const test::HostRunResult full = RunChecker({VariantPath("formA")});
    EXPECT_EQ(full.exitCode, 0u) << full.output << full.errors;
    EXPECT_NE(full.output.find("verdict: every site found"), std::string::npos) << full.output;

    const test::HostRunResult packed = RunChecker({VariantPath("packed")});
    EXPECT_EQ(packed.exitCode, 1u);
    EXPECT_NE(packed.output.find("the plug-in will wait for it"), std::string::npos) << packed.output;

    const test::HostRunResult json = RunChecker({"--json", VariantPath("nofov")});
    EXPECT_EQ(json.exitCode, 1u);
    EXPECT_EQ(json.output.front(), '{');
    EXPECT_NE(json.output.find("\"exitStatus\": 1"), std::string::npos) << json.output;

    const test::HostRunResult missing = RunChecker({"C:\\no\\such\\game.exe"});
    EXPECT_EQ(missing.exitCode, 3u);
    EXPECT_EQ(missing.errors, "anyaspect-check: C:\\no\\such\\game.exe: no such file\r\n");
    EXPECT_TRUE(missing.output.empty());
}

}  // namespace
}  // namespace aa::check
