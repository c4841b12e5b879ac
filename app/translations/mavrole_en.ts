<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="en">
<context>
    <name>ManualAddress</name>
    <message numerus="yes">
        <source>At most %n addresses can be added</source>
        <translation>
            <numerusform>At most %n address can be added</numerusform>
            <numerusform>At most %n addresses can be added</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>model::AppModel</name>
    <message numerus="yes">
        <source>%1 wants to send %n files</source>
        <translation>
            <numerusform>%1 wants to send %n file</numerusform>
            <numerusform>%1 wants to send %n files</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 copied %n files</source>
        <translation>
            <numerusform>%1 copied %n file</numerusform>
            <numerusform>%1 copied %n files</numerusform>
        </translation>
    </message>
</context>
</TS>
