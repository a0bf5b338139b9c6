// Inherited templates: a derived template merged onto its parent (and the parent's
// parents), the parent read only inside the document folder, and the chain bounded in
// length, size and nesting; every refusal names the parent file.
#include "platform/report/template/Inheritance.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ReportFiles.h"
#include "platform/report/Limits.h"
#include "platform/report/Report.h"
#include "platform/report/data/Data.h"
#include "platform/report/template/Template.h"
#include "platform/report/template/TemplateXml.h"

using platform::report::Band;
using platform::report::BandKind;
using platform::report::DataTable;
using platform::report::kPixelsPerMm;
using platform::report::Limits;
using platform::report::MemorySource;
using platform::report::ParseTemplate;
using platform::report::Report;
using platform::report::ReportError;
using platform::report::ReportObject;
using platform::report::Template;
using platform::report::TemplateFiles;
using report_test::Nested;
using testing_support::TemporaryFolder;
using testing_support::WriteBytes;
namespace fs = std::filesystem;

namespace {

// A company's base template: header with the company and the report's title, one data band,
// a page footer, portrait A4.
const std::string kBase = R"(<?xml version="1.0" encoding="utf-8"?>
<TfrxReport Version="6.9" ScriptLanguage="PascalScript">
  <Datasets>
    <item DataSet="Q" DataSetName="Kunden"/>
  </Datasets>
  <Variables>
    <item Name=" Geral"/>
    <item Name="Titulo" Value="'Relatório'"/>
    <item Name="Firma" Value="'Zelmware GmbH'"/>
  </Variables>
  <TfrxDataPage Name="Data">
    <TfrxADOQuery Name="Q" UserName="Kunden" SQL.Text="SELECT Firma, Ort FROM Kunden"/>
  </TfrxDataPage>
  <TfrxReportPage Name="Page1" PaperWidth="210" PaperHeight="297" Orientation="poPortrait">
    <TfrxPageHeader Name="PageHeader1" Top="0" Height="40">
      <TfrxMemoView Name="Kopf" Left="0" Top="0" Width="500" Height="20" Text="[Firma] – [Titulo]"/>
    </TfrxPageHeader>
    <TfrxMasterData Name="MasterData1" Top="60" Height="20" DataSet="Q" DataSetName="Kunden">
      <TfrxMemoView Name="Zeile" Left="0" Top="0" Width="240" Height="18" Text="[Kunden.&#34;Firma&#34;]"/>
    </TfrxMasterData>
    <TfrxPageFooter Name="PageFooter1" Top="300" Height="20">
      <TfrxMemoView Name="Seite" Left="0" Top="0" Width="200" Height="18" Text="Seite [Page#]"/>
    </TfrxPageFooter>
  </TfrxReportPage>
</TfrxReport>
)";

// As the designer saves a report derived from kBase: landscape, a taller data band with a
// field of its own, a summary, the title variable set and one variable more.
std::string Derived(const std::string& parent) {
  return R"(<?xml version="1.0" encoding="utf-8" standalone="no"?>
<inherited ParentReport=")" +
         parent + R"(" EngineOptions.DoublePass="True">
  <Datasets>
    <item DataSet="Q" DataSetName="Kunden"/>
    <item DataSet="Q2" DataSetName="Orte"/>
  </Datasets>
  <Variables>
    <item InheritedName=" Geral"/>
    <item InheritedName="Titulo" Value="'Relatório de clientes por UF'"/>
    <item Name="Neu" Value="1 + 1"/>
  </Variables>
  <inherited Name="Data"/>
  <inherited Name="Page1" Orientation="poLandscape" PaperWidth="297" PaperHeight="210">
    <inherited Name="MasterData1" Height="30,5" Stretched="True">
      <TfrxMemoView Name="Ort" Left="250" Top="0" Width="200" Height="18" Text="in [Kunden.&#34;Ort&#34;]"/>
    </inherited>
    <TfrxReportSummary Name="Summe" Top="400" Height="20">
      <TfrxMemoView Name="Ende" Left="0" Top="0" Width="200" Height="18" Text="Ende der Liste"/>
    </TfrxReportSummary>
  </inherited>
</inherited>
)";
}

// A template that only names its parent, and changes one attribute of its data band.
std::string Child(const std::string& parent) {
  return "<inherited ParentReport=\"" + parent +
         "\"><inherited Name=\"masterdata1\" Height=\"25\"/></inherited>";
}

const Band& BandOf(const Template& report, BandKind kind) {
  for (const Band& band : report.Pages.at(0).Bands) {
    if (band.Kind == kind) return band;
  }
  throw std::runtime_error("no such band");
}

std::vector<std::string> NamesOf(const std::vector<ReportObject>& objects) {
  std::vector<std::string> names;
  for (const ReportObject& object : objects) names.push_back(object.Name);
  return names;
}

class InheritanceTest : public ::testing::Test {
 protected:
  fs::path Docs() const { return folder_.Path() / "pubDocs"; }
  // The template at that path below pubDocs, as Report reads it, with pubDocs as the
  // document folder.
  Template Parse(const std::string& xml, const fs::path& folder = {}) const {
    const std::string base = (Docs() / folder).string();
    return ParseTemplate(xml, TemplateFiles{base, Docs().string()});
  }
  void Write(const fs::path& name, const std::string& bytes) const {
    WriteBytes(Docs() / name, bytes);
  }

  TemporaryFolder folder_;
};

TEST_F(InheritanceTest, TheDerivedTemplateChangesAndAddsToItsParent) {
  Write("RelBase.fr3", kBase);
  const Template report = Parse(Derived("RelBase.fr3"));
  ASSERT_EQ(report.Pages.size(), 1u);
  EXPECT_DOUBLE_EQ(report.Pages[0].Width, 297 * kPixelsPerMm);
  EXPECT_DOUBLE_EQ(report.Pages[0].Height, 210 * kPixelsPerMm);
  const Band& header = BandOf(report, BandKind::PageHeader);
  ASSERT_EQ(header.Objects.size(), 1u);
  EXPECT_EQ(header.Objects[0].Text, "[Firma] – [Titulo]");
  const Band& data = BandOf(report, BandKind::MasterData);
  EXPECT_DOUBLE_EQ(data.Height, 30.5);
  EXPECT_TRUE(data.Stretched);
  EXPECT_EQ(data.DataSet, "Kunden");
  EXPECT_EQ(NamesOf(data.Objects), (std::vector<std::string>{"Zeile", "Ort"}));
  EXPECT_EQ(NamesOf(BandOf(report, BandKind::PageFooter).Objects),
            std::vector<std::string>{"Seite"});
  EXPECT_EQ(NamesOf(BandOf(report, BandKind::ReportSummary).Objects),
            std::vector<std::string>{"Ende"});
  ASSERT_EQ(report.Queries.size(), 1u);
  EXPECT_EQ(report.Queries[0].UserName, "Kunden");
  std::vector<std::pair<std::string, std::string>> variables;
  for (const auto& variable : report.Variables) {
    variables.emplace_back(variable.Name, variable.Expression);
  }
  EXPECT_EQ(variables, (std::vector<std::pair<std::string, std::string>>{
                           {"Titulo", "'Relatório de clientes por UF'"},
                           {"Firma", "'Zelmware GmbH'"},
                           {"Neu", "1 + 1"}}));
}

TEST_F(InheritanceTest, DatasetsTheParentHasAreNotAddedTwice) {
  Write("RelBase.fr3", kBase);
  const std::string derived = Derived("RelBase.fr3");
  pugi::xml_document document;
  platform::report::LoadTemplateXml(document, derived);
  platform::report::ResolveInheritance(document, derived.size(),
                                       TemplateFiles{Docs().string(), Docs().string()});
  std::vector<std::string> datasets;
  for (const pugi::xml_node& item : document.child("TfrxReport").child("Datasets").children()) {
    datasets.push_back(item.attribute("DataSetName").value());
  }
  EXPECT_EQ(datasets, (std::vector<std::string>{"Kunden", "Orte"}));
  EXPECT_FALSE(document.child("TfrxReport").attribute("ParentReport"));
  EXPECT_STREQ(document.child("TfrxReport").attribute("EngineOptions.DoublePass").value(), "True");
}

// A parent in a folder of its own, named with the designer's backslashes, derived from a
// base two folders up: each parent is looked for from the folder of the one that names it.
TEST_F(InheritanceTest, AChainOfParentsEachFromItsOwnFolder) {
  Write("RelBase.fr3", kBase);
  Write("Vorlagen/Basis/Mittel.fr3",
        "<inherited ParentReport=\"..\\..\\RelBase.fr3\">"
        "<Variables><item InheritedName=\"Firma\" Value=\"'Mittel AG'\"/></Variables>"
        "<inherited Name=\"Page1\" LeftMargin=\"20\"><inherited Name=\"Kopf\" Height=\"30\"/>"
        "</inherited></inherited>");
  const Template report = Parse(Child("Basis\\Mittel.fr3"), "Vorlagen");
  EXPECT_DOUBLE_EQ(report.Pages.at(0).LeftMargin, 20 * kPixelsPerMm);
  EXPECT_DOUBLE_EQ(BandOf(report, BandKind::PageHeader).Objects.at(0).Height, 30);
  EXPECT_DOUBLE_EQ(BandOf(report, BandKind::MasterData).Height, 25);
  ASSERT_EQ(report.Variables.size(), 2u);
  EXPECT_EQ(report.Variables[1].Expression, "'Mittel AG'");
}

// The base's header with the title the derived template sets, the derived band's field and
// summary, landscape, through the whole engine.
TEST_F(InheritanceTest, ThePdfShowsTheBaseAndTheDerivedBands) {
  Write("RelBase.fr3", kBase);
  std::vector<DataTable> tables{{"Q", "Kunden", {"Firma", "Ort"}, {{"Bäckerei Groß", "Köln"}}}};
  Report report(std::make_unique<MemorySource>(std::move(tables)), Docs().string());
  const fs::path pdf = report_test::ExportTemplate(report, Docs(), Derived("RelBase.fr3"));
  const std::string text = report_test::PdfText(pdf);
  for (const char* expected : {"Zelmware GmbH – Relatório de clientes por UF", "Bäckerei Groß",
                               "in Köln", "Ende der Liste", "Seite 1"}) {
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
  }
  EXPECT_NE(report_test::Pdfinfo(pdf).find("841.89 x 595.2"), std::string::npos);
}

// Parents Mid1 .. Mid<count - 1> and the base, each the parent of the one before.
void WriteChain(const fs::path& folder, std::size_t count) {
  WriteBytes(folder / "Mid0.fr3", kBase);
  for (std::size_t i = 1; i < count; ++i) {
    WriteBytes(folder / ("Mid" + std::to_string(i) + ".fr3"),
               Child("Mid" + std::to_string(i - 1) + ".fr3"));
  }
}

TEST_F(InheritanceTest, TheChainOfParentsIsBounded) {
  WriteChain(Docs(), Limits::MaxInheritanceDepth + 1);
  const auto derivedFrom = [](std::size_t parents) {
    return Child("Mid" + std::to_string(parents - 1) + ".fr3");
  };
  EXPECT_DOUBLE_EQ(
      BandOf(Parse(derivedFrom(Limits::MaxInheritanceDepth)), BandKind::MasterData).Height, 25);
  try {
    Parse(derivedFrom(Limits::MaxInheritanceDepth + 1));
    ADD_FAILURE() << "no error";
  } catch (const ReportError& error) {
    const std::string message = error.what();
    EXPECT_TRUE(message.starts_with("the parent template Mid8.fr3: the parent template Mid7.fr3: "))
        << message;
    EXPECT_TRUE(message.ends_with(": the template has more than 8 parent templates")) << message;
  }
}

// The files of the chain together within the size of one template; each file alone fits.
TEST_F(InheritanceTest, TheTemplateAndItsParentsTogetherAreBoundedInSize) {
  const std::string derived = Child("RelBase.fr3");
  std::string base = kBase;
  base.insert(base.find("<TfrxReport "), Limits::MaxTemplateBytes - base.size() - derived.size(),
              ' ');
  Write("RelBase.fr3", base);
  EXPECT_NO_THROW(Parse(derived));
  Write("RelBase.fr3", base + " ");
  try {
    Parse(derived);
    ADD_FAILURE() << "no error";
  } catch (const ReportError& error) {
    EXPECT_STREQ(error.what(),
                 "the template and its parent templates have more than 16777216 bytes");
  }
}

// The derived template names the base's title band (three deep) from its root (two deep):
// what it adds there is nested one level deeper in the merged template than in its file.
TEST_F(InheritanceTest, TheMergedTemplateIsBoundedInNesting) {
  Write("RelBase.fr3", report_test::Fr3("", "<TfrxReportTitle Name=\"T\" Height=\"20\"/>"));
  const auto adding = [](std::size_t depth) {
    return "<inherited ParentReport=\"RelBase.fr3\"><inherited Name=\"T\">" + Nested(depth) +
           "</inherited></inherited>";
  };
  EXPECT_NO_THROW(Parse(adding(Limits::MaxNestingDepth - 3)));
  try {
    Parse(adding(Limits::MaxNestingDepth - 2));
    ADD_FAILURE() << "no error";
  } catch (const ReportError& error) {
    EXPECT_STREQ(error.what(), "the template's elements are nested more than 32 deep");
  }
}

// Each refusal through Report, as the export routes load a template from pubDocs.
TEST_F(InheritanceTest, ParentsThatAreMissingOrMayNotBeReadEndTheExportNamingThem) {
  const std::string cannot =
      " cannot be read (missing, no regular file, or outside the document folder)";
  fs::create_directories(Docs());
  WriteBytes(folder_.Path() / "geheim.fr3", kBase);
  fs::create_symlink(folder_.Path() / "geheim.fr3", Docs() / "link.fr3");
  fs::create_symlink("/dev/zero", Docs() / "null.fr3");
  ASSERT_EQ(::mkfifo((Docs() / "fifo.fr3").c_str(), 0600), 0);
  Write("kein.fr3", "<html><body/></html>");
  Write("kaputt.fr3", "<TfrxReport><nicht");
  Write("RelBase.fr3", kBase);
  Write("Mittel.fr3", Child("Fehlt.fr3"));
  Write("A.fr3", Child("B.fr3"));
  Write("B.fr3", Child("A.fr3"));
  Write("Selbst.fr3", Child("Selbst.fr3"));
  const struct {
    std::string Template, Cause;
  } cases[] = {
      {Child("Fehlt.fr3"), "the parent template Fehlt.fr3" + cannot},
      {Child("../geheim.fr3"), "the parent template ../geheim.fr3" + cannot},
      {Child((folder_.Path() / "geheim.fr3").string()),
       "the parent template " + (folder_.Path() / "geheim.fr3").string() + cannot},
      {Child("link.fr3"), "the parent template link.fr3" + cannot},
      {Child("null.fr3"), "the parent template null.fr3" + cannot},
      {Child("fifo.fr3"), "the parent template fifo.fr3" + cannot},
      {Child("kein.fr3"), "the parent template kein.fr3 is no report template"},
      {Child("kaputt.fr3"),
       "the parent template kaputt.fr3: Error parsing start element tag at "
       "offset 17"},
      {Child("Mittel.fr3"),
       "the parent template Mittel.fr3: the parent template Fehlt.fr3" + cannot},
      {Child("A.fr3"),
       "the parent template A.fr3: the parent template B.fr3: the parent "
       "template A.fr3 is among its own parents"},
      {Child("Selbst.fr3"),
       "the parent template Selbst.fr3: the parent template Selbst.fr3 is "
       "among its own parents"},
      {"<inherited ParentReport=\"RelBase.fr3\"><inherited Name=\"Page9\"/></inherited>",
       "the parent template RelBase.fr3 has no component named \"Page9\""},
      {"<inherited><inherited Name=\"Page1\"/></inherited>",
       "the inherited template names no parent (ParentReport)"},
  };
  Report report(platform::report::SessionFactory(), Docs().string());
  for (const auto& c : cases) {
    const fs::path path = Docs() / "Bericht.fr3";
    WriteBytes(path, c.Template);
    try {
      report.LoadFromFile(path.string());
      ADD_FAILURE() << "no error for " << c.Template;
    } catch (const ReportError& error) {
      EXPECT_EQ(std::string(error.what()), path.string() + ": " + c.Cause);
    }
  }
}

}  // namespace
