#pragma once

namespace qvx {

// The protocol's style sheet: screen rules, then the print rules.
inline constexpr const char* kProtocolStyle =
    "body {font-family:'Trebuchet MS', sans-serif}\n"
    ".container {margin: 100px 10vw;}\n"
    ".bigcard h2 {color: white;}\n"
    ".infobox {background-color: lightyellow;color:black;padding: 5px;border-radius: 5px;box-shadow: 0 0 2px black;}\n"
    ".fixedHeader {background-color: #0074BC;color: white;position: fixed;top: 0;left: 0;right: 0;height: 50px;"
    "margin: 0;padding: 10px;box-shadow: 0 0 10px black;}\n"
    ".fixedHeader h1 {position: absolute;top: 0;left:20px;}\n"
    ".fixedHeader span {position: absolute;right: 20px;bottom: 10px;text-align:right;}\n"
    ".cards {display:flex;flex-wrap: wrap;gap: 0 10px;}\n"
    ".card {background-color: white;color: black;border-radius: 5px;box-shadow: 0 0 2px black inset;margin: 10px 0;"
    "width: 20vw;padding-right: 20px;max-height: 45px;overflow: hidden;transition: max-height 0.2s;}\n"
    ".card:hover {max-height: 500px;}\n"
    ".bigcard {background-color: #0074BC;color:white;padding: 10px 20px;border-radius: 5px;box-shadow: 0 0 2px black;"
    "margin: 20px 0;}\n"
    ".bigcard .bigcard {border: 2px solid white;box-shadow: none;}\n"
    ".footer {text-align: center;color: grey;}\n"
    ".logfile {font-family: monospace; background-color: #333; border-radius: 5px; padding:10px}\n"
    ".navigation {display: flex;flex-wrap: wrap;gap: 30px;row-gap: 10px;justify-content: center;}\n"
    ".navigation a {color: #0074BC}\n"
    "button {background-color: #0074BC; color: white;border-radius: 5px; box-shadow: 0 0 3px grey; padding: 10px; "
    "border: 1px solid white; cursor:pointer; float: right; margin: 5px; transition: box-shadow 0.2s}\n"
    "button:hover {box-shadow: 0 0 10px grey;}\n"
    ".fab {position:fixed; bottom: 20px; right: 20px; box-shadow: 0 0 10px grey; margin: 0;}\n"
    ".modal {position: fixed; left: 50%; top: 30%; transform: translate(-50%); background-color: white; color: black; "
    "border-radius: 5px; box-shadow: 0 0 10px black; padding: 20px; opacity: 1; transition: opacity 0.3s;}\n"
    ".modal.closing {opacity: 0;}\n"
    ".modal.closed {display: none;}\n"
    ".json {display: none;margin-top: 20px;}\n"
    ".json.showSpoiler {display: block;}\n"
    "a {color: white;font-weight: bold;}\n"
    "@media print {\n"
    ".fixedHeader {position:absolute}\n"
    ".container {margin: 100px 0px}\n"
    ".cards {display:block}\n"
    ".card {max-height: 500px; width: fit-content}\n"
    ".bigcard {color: black}\n"
    ".fab {display: none}\n"
    ".modal {display: none}\n"
    ".fixedHeader h1 {font-size: 1.5rem;}\n"
    "}\n";

// The style of the cards that phase 2 adds (the verification, the summary): it travels with them, so
// that a page written by an earlier phase 1 shows them alike. Every row of their tables reads dark
// on light, on screen and in print, whatever the browser does with backgrounds: deviations and
// steps not done dark red on light red, steps with errors dark yellow on light yellow, steps done
// dark green on light green, everything else dark on white or grey. Values keep their blanks and
// wrap inside their card; in print the cards are white with dark text; a heading opened through the
// navigation is not hidden under the fixed header.
inline constexpr const char* kExtensionStyle =
    "<style>\n"
    "#abgleich, #ergebnis {scroll-margin-top: 90px;}\n"
    "table.abgleich {border-collapse: collapse; margin: 10px 0; width: 100%; table-layout: fixed;}\n"
    "table.abgleich th, table.abgleich td {border: 1px solid #0074BC; padding: 2px 8px; text-align: left; "
    "vertical-align: top; overflow-wrap: anywhere; background-color: #ffffff; color: #1a1a1a; "
    "-webkit-print-color-adjust: exact; print-color-adjust: exact;}\n"
    "table.abgleich td {white-space: pre-wrap;}\n"
    "table.abgleich th {background-color: #e3edf7; color: #0b2942;}\n"
    "table.abgleich th:first-child {width: 40%;}\n"
    "table.abgleich tr.abweichung td, p.abweichung {background-color: #fde4e4; color: #8b0000;}\n"
    "table.abgleich tr.mit-fehlern td {background-color: #fff3cd; color: #664d03;}\n"
    "table.abgleich tr.erledigt td {background-color: #e2f3e2; color: #0f5132;}\n"
    "table.abgleich tr.uebersprungen td {background-color: #eeeeee; color: #1a1a1a;}\n"
    "p.abweichung {padding: 5px 8px; border-radius: 5px; -webkit-print-color-adjust: exact; print-color-adjust: exact;}\n"
    ".nur-druck {display: none;}\n"
    "@media print {\n"
    ".nur-druck {display: block;}\n"
    ".nur-bildschirm {display: none;}\n"
    "#abgleich, #ergebnis {background-color: #ffffff; color: #000000; border: 2px solid #0074BC; "
    "-webkit-print-color-adjust: exact; print-color-adjust: exact;}\n"
    "#abgleich h2, #ergebnis h2 {color: #0074BC;}\n"
    "}\n"
    "</style>";

}  // namespace qvx
