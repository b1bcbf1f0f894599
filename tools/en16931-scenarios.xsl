<?xml version="1.0" encoding="UTF-8"?>
<!-- The EN 16931 scenario set out of the XRechnung configuration: its
     "EN16931 (...)" scenarios only, their resources named from the validator
     folder, where they lie below en16931/. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform"
    xmlns:s="http://www.xoev.de/de/validator/framework/1/scenarios">
  <xsl:template match="@*|node()">
    <xsl:copy><xsl:apply-templates select="@*|node()"/></xsl:copy>
  </xsl:template>
  <xsl:template match="s:scenario[not(starts-with(normalize-space(s:name), 'EN16931 ('))]"/>
  <xsl:template match="s:location/text()">
    <xsl:value-of select="concat('en16931/', normalize-space(.))"/>
  </xsl:template>
</xsl:stylesheet>
