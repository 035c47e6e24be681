#!/usr/bin/python3
"""Writes the example workbooks that ship beside the program.

Run from anywhere: /usr/bin/python3 Samples/make_samples.py
Needs python3-xlsxwriter (Debian package); the .ods is written with the
standard library as a minimal OpenDocument package.
"""
import datetime
import os
import zipfile

import xlsxwriter

HERE = os.path.dirname(os.path.abspath(__file__))
# A fixed date, so that running the script again gives the same bytes.
FIXED = datetime.datetime(2021, 8, 31, 12, 0, 0)


def new_workbook(path):
    wb = xlsxwriter.Workbook(path)
    wb.set_properties({"author": "Quillet", "created": FIXED})
    return wb


def budget_xlsx(path):
    wb = new_workbook(path)
    ws = wb.add_worksheet("Budget")
    ws.write_row(0, 0, ["Item", "Q1", "Q2"])
    ws.write_row(1, 0, ["Rent", 3000, 3000])
    ws.write_row(2, 0, ["Travel", 450, 1200])
    ws.write_comment("B2", "Paid in advance for the whole quarter.", {"author": "Quillet"})
    ws.write_comment("C3", "Trade fair in May.", {"author": "Quillet"})
    wb.close()


def project_plan_xlsx(path):
    wb = new_workbook(path)
    tasks = wb.add_worksheet("Tasks")
    tasks.write_row(0, 0, ["Task", "Owner", "Due"])
    tasks.write_row(1, 0, ["Collect requirements", "Ana", "2021-09-15"])
    tasks.write_row(2, 0, ["Prototype", "Ben", "2021-10-01"])
    tasks.write_comment("A2", "Steps:\n1. Interview the users\n2. Write the summary\n3. Review it together",
                        {"author": "Quillet"})
    risks = wb.add_worksheet("Risks")
    risks.write_row(0, 0, ["Risk", "Likelihood"])
    risks.write_row(1, 0, ["Late supplier", "Medium"])
    risks.write_comment("B2", "Raised from Low after the last call.", {"author": "Quillet"})
    notes = wb.add_worksheet("Notes")
    notes.write("D10", "see note")
    notes.write_comment("D10", "A note far from the top-left corner.")
    wb.close()


CONTENT = """<?xml version="1.0" encoding="UTF-8"?>
<office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:dc="http://purl.org/dc/elements/1.1/" office:version="1.2">
 <office:body>
  <office:spreadsheet>
   <table:table table:name="Stock">
    <table:table-column table:number-columns-repeated="2"/>
    <table:table-row>
     <table:table-cell office:value-type="string"><text:p>Article</text:p></table:table-cell>
     <table:table-cell office:value-type="string"><text:p>Count</text:p></table:table-cell>
    </table:table-row>
    <table:table-row>
     <table:table-cell office:value-type="string"><text:p>Lanterns</text:p></table:table-cell>
     <table:table-cell office:value-type="float" office:value="12">
      <office:annotation><dc:creator>Quillet</dc:creator><text:p>Counted on Friday.</text:p><text:p>Two are broken.</text:p></office:annotation>
      <text:p>12</text:p>
     </table:table-cell>
    </table:table-row>
   </table:table>
   <table:table table:name="Orders">
    <table:table-row>
     <table:table-cell office:value-type="string">
      <office:annotation><text:p>Waiting for the invoice.</text:p></office:annotation>
      <text:p>Order 17</text:p>
     </table:table-cell>
    </table:table-row>
   </table:table>
  </office:spreadsheet>
 </office:body>
</office:document-content>
"""

MANIFEST = """<?xml version="1.0" encoding="UTF-8"?>
<manifest:manifest xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0" manifest:version="1.2">
 <manifest:file-entry manifest:full-path="/" manifest:media-type="application/vnd.oasis.opendocument.spreadsheet"/>
 <manifest:file-entry manifest:full-path="content.xml" manifest:media-type="text/xml"/>
</manifest:manifest>
"""


def inventory_ods(path):
    with zipfile.ZipFile(path, "w") as z:
        # The media type comes first and uncompressed, so tools can sniff it.
        stamp = FIXED.timetuple()[:6]
        z.writestr(zipfile.ZipInfo("mimetype", stamp), "application/vnd.oasis.opendocument.spreadsheet",
                   compress_type=zipfile.ZIP_STORED)
        z.writestr(zipfile.ZipInfo("META-INF/manifest.xml", stamp), MANIFEST, compress_type=zipfile.ZIP_DEFLATED)
        z.writestr(zipfile.ZipInfo("content.xml", stamp), CONTENT, compress_type=zipfile.ZIP_DEFLATED)


if __name__ == "__main__":
    budget_xlsx(os.path.join(HERE, "Budget.xlsx"))
    project_plan_xlsx(os.path.join(HERE, "Project plan.xlsx"))
    inventory_ods(os.path.join(HERE, "Inventory.ods"))
