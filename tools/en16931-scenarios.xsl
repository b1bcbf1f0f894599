<?xml version="1.0" encoding="UTF-8"?>
<!-- The EN 16931 set out of the XRechnung configuration: its "EN16931 (...)"
     scenarios only, their resources named from the validator folder, where
     they lie below en16931/. Each scenario matches every document of its
     syntax by the root element alone: the program sends this set the UBL and
     CII invoices of every customization id (Peppol BIS, ZUGFeRD,
     Factur-X), not only the bare "urn:cen.eu:en16931:2017". -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform"
    xmlns:s="http://www.xoev.de/de/validator/framework/1/scenarios">
  <xsl:template match="@*|node()">
    <xsl:copy><xsl:apply-templates select="@*|node()"/></xsl:copy>
  </xsl:template>
  <xsl:template match="s:scenario[not(starts-with(normalize-space(s:name), 'EN16931 ('))]"/>
  <xsl:template match="s:location/text()">
    <xsl:value-of select="concat('en16931/', normalize-space(.))"/>
  </xsl:template>

  <xsl:template match="s:scenario/s:match">
    <xsl:variable name="declared" select="../s:namespace"/>
    <xsl:variable name="creditNote"
        select="$declared[normalize-space(.) = 'urn:oasis:names:specification:ubl:schema:xsd:CreditNote-2'][1]"/>
    <xsl:variable name="cii"
        select="$declared[normalize-space(.) = 'urn:un:unece:uncefact:data:standard:CrossIndustryInvoice:100'][1]"/>
    <xsl:variable name="invoice"
        select="$declared[normalize-space(.) = 'urn:oasis:names:specification:ubl:schema:xsd:Invoice-2'][1]"/>
    <xsl:copy>
      <xsl:choose>
        <xsl:when test="$creditNote">
          <xsl:value-of select="concat('exists(/', $creditNote/@prefix, ':CreditNote)')"/>
        </xsl:when>
        <xsl:when test="$cii">
          <xsl:value-of select="concat('exists(/', $cii/@prefix, ':CrossIndustryInvoice)')"/>
        </xsl:when>
        <xsl:when test="$invoice">
          <xsl:value-of select="concat('exists(/', $invoice/@prefix, ':Invoice)')"/>
        </xsl:when>
        <!-- A syntax of its own stays as it is; the assembly refuses a set that lacks one of the three. -->
        <xsl:otherwise><xsl:apply-templates select="@*|node()"/></xsl:otherwise>
      </xsl:choose>
    </xsl:copy>
  </xsl:template>
</xsl:stylesheet>
