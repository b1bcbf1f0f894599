<?xml version="1.0" encoding="UTF-8"?>
<!-- The label the step cards show for a scenario set, from the installed
     configuration's name, date and, where its description names them, the
     CEN rules and their version ("It uses CEN Schematron rules of EN16931 in
     version 1.3.15 from ..."). Parameter set: "xrechnung" or "en16931".
     Nothing is written when the configuration names itself not at all. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform"
    xmlns:s="http://www.xoev.de/de/validator/framework/1/scenarios">
  <xsl:output method="text" encoding="UTF-8"/>
  <xsl:param name="set"/>

  <xsl:template match="/">
    <xsl:variable name="fullName" select="normalize-space(s:scenarios/s:name)"/>
    <xsl:variable name="name">
      <xsl:choose>
        <xsl:when test="starts-with($fullName, 'Validator Configuration ')">
          <xsl:value-of select="substring-after($fullName, 'Validator Configuration ')"/>
        </xsl:when>
        <xsl:otherwise><xsl:value-of select="$fullName"/></xsl:otherwise>
      </xsl:choose>
    </xsl:variable>
    <xsl:variable name="date" select="normalize-space(s:scenarios/s:date)"/>
    <xsl:variable name="configuration">
      <xsl:value-of select="$name"/>
      <xsl:if test="$date != ''"><xsl:value-of select="concat(' / ', $date)"/></xsl:if>
    </xsl:variable>

    <xsl:variable name="rules"
        select="substring-after(normalize-space(s:scenarios/s:description), 'CEN Schematron rules of ')"/>
    <xsl:variable name="cenId" select="normalize-space(substring-before($rules, ' in version '))"/>
    <xsl:variable name="cenVersion"
        select="substring-before(concat(substring-after($rules, ' in version '), ' '), ' ')"/>
    <xsl:variable name="cen">
      <xsl:if test="$cenId != '' and $cenVersion != ''">
        <xsl:value-of select="concat($cenId, ' ', $cenVersion)"/>
      </xsl:if>
    </xsl:variable>

    <xsl:if test="$name != ''">
      <xsl:choose>
        <xsl:when test="$set = 'en16931'">
          <xsl:choose>
            <xsl:when test="$cen != ''"><xsl:value-of select="$cen"/></xsl:when>
            <xsl:otherwise>EN16931</xsl:otherwise>
          </xsl:choose>
          <xsl:value-of select="concat(' (Konfiguration ', $configuration, ')')"/>
        </xsl:when>
        <xsl:otherwise>
          <xsl:value-of select="$configuration"/>
          <xsl:if test="$cen != ''"><xsl:value-of select="concat(' / ', $cen)"/></xsl:if>
        </xsl:otherwise>
      </xsl:choose>
      <xsl:text>&#10;</xsl:text>
    </xsl:if>
  </xsl:template>
</xsl:stylesheet>
