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

// The style of the cards that phase 2 adds (the verification, the summary): it travels with them, so that a page written by an
// earlier phase 1 shows them alike. Deviations read dark red on light red on screen and in print;
// long values wrap inside their card; a heading opened through the navigation is not hidden under
// the fixed header.
inline constexpr const char* kExtensionStyle =
    "<style>\n"
    "#abgleich, #ergebnis {scroll-margin-top: 90px;}\n"
    "table.abgleich {border-collapse: collapse; margin: 10px 0; width: 100%; table-layout: fixed;}\n"
    "table.abgleich th, table.abgleich td {border: 1px solid; padding: 2px 8px; text-align: left; vertical-align: top; "
    "overflow-wrap: anywhere;}\n"
    "table.abgleich th:first-child {width: 40%;}\n"
    ".abweichung, .abweichung td {background-color: #fde4e4; color: #8b0000;}\n"
    ".mit-fehlern td {background-color: #fff3cd; color: #664d03;}\n"
    ".erledigt td {background-color: #e2f3e2; color: #0f5132;}\n"
    "p.abweichung {padding: 5px 8px; border-radius: 5px;}\n"
    ".nur-druck {display: none;}\n"
    "@media print {\n"
    ".nur-druck {display: block;}\n"
    ".nur-bildschirm {display: none;}\n"
    ".abweichung, .abweichung td, .mit-fehlern td, .erledigt td {-webkit-print-color-adjust: exact; print-color-adjust: exact;}\n"
    "}\n"
    "</style>";

}  // namespace qvx
