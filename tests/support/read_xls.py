# Reads an XLS workbook with xlrd (an independent BIFF8 reader) and prints what the tests
# compare as JSON: code page, date system, and per sheet its name, every cell with its value,
# type and format index, the column widths, the row heights and the frozen panes.
import json
import sys

import xlrd

book = xlrd.open_workbook(sys.argv[1], formatting_info=True)
types = {xlrd.XL_CELL_EMPTY: "empty", xlrd.XL_CELL_TEXT: "text", xlrd.XL_CELL_NUMBER: "number",
         xlrd.XL_CELL_DATE: "date", xlrd.XL_CELL_BOOLEAN: "boolean", xlrd.XL_CELL_ERROR: "error",
         xlrd.XL_CELL_BLANK: "blank"}
sheets = []
for sheet in book.sheets():
    sheets.append({
        "name": sheet.name,
        "rows": [[{"value": c.value, "type": types[c.ctype], "xf": c.xf_index} for c in sheet.row(r)]
                 for r in range(sheet.nrows)],
        "widths": [sheet.colinfo_map[c].width if c in sheet.colinfo_map else None for c in range(8)],
        "defaultRowHeight": sheet.default_row_height,
        "firstRowHeight": sheet.rowinfo_map[0].height if 0 in sheet.rowinfo_map else None,
        "frozen": bool(sheet.panes_are_frozen),
        "frozenRows": sheet.horz_split_pos,
        "frozenColumns": sheet.vert_split_pos,
    })
fonts = sorted({f.name for f in book.font_list} - {"Dummy Font"})
print(json.dumps({"codepage": book.codepage, "datemode": book.datemode, "fonts": fonts, "sheets": sheets},
                 ensure_ascii=False))
