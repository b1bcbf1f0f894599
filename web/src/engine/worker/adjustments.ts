import type { Element } from "@xmldom/xmldom";
import type { Adjustment, Maybe } from "../shared";
import { allByPath, decimalAt, textAt } from "./xml-paths";

interface AdjustmentPaths {
  entry: string;
  indicator: string;
  amount: string;
  base: string;
  percent: string;
  reason: string;
  taxCategory: string;
  taxRate: string;
}

const UBL_PATHS: AdjustmentPaths = {
  entry: "cac:AllowanceCharge",
  indicator: "cbc:ChargeIndicator",
  amount: "cbc:Amount",
  base: "cbc:BaseAmount",
  percent: "cbc:MultiplierFactorNumeric",
  reason: "cbc:AllowanceChargeReason",
  taxCategory: "cac:TaxCategory/cbc:ID",
  taxRate: "cac:TaxCategory/cbc:Percent",
};

const CII_PATHS: AdjustmentPaths = {
  entry: "ram:SpecifiedTradeAllowanceCharge",
  indicator: "ram:ChargeIndicator/udt:Indicator",
  amount: "ram:ActualAmount",
  base: "ram:BasisAmount",
  percent: "ram:CalculationPercent",
  reason: "ram:Reason",
  taxCategory: "ram:CategoryTradeTax/ram:CategoryCode",
  taxRate: "ram:CategoryTradeTax/ram:RateApplicablePercent",
};

/** The indicator is an XML Schema boolean: "1" is as true as "true". */
export function isCharge(indicator: Maybe<string>): boolean {
  return indicator === "true" || indicator === "1";
}

/** The allowances and charges that are direct children of the element, in order. */
export function readAdjustments(element: Maybe<Element>, cii = false): Adjustment[] {
  const paths = cii ? CII_PATHS : UBL_PATHS;
  return allByPath(element, paths.entry).map((entry) => ({
    charge: isCharge(textAt(entry, paths.indicator)),
    amount: decimalAt(entry, paths.amount),
    base: decimalAt(entry, paths.base),
    percent: decimalAt(entry, paths.percent),
    reason: textAt(entry, paths.reason),
    taxCategory: textAt(entry, paths.taxCategory),
    taxRate: decimalAt(entry, paths.taxRate),
  }));
}
